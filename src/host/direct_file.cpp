#include "host/direct_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Without the file system's word on it, direct writes are aligned to the common page size.
constexpr size_t DEFAULT_ALIGNMENT = 4096;

int SetFlagsOf(int fd, int flags) {
    return fcntl(fd, F_SETFL, flags);
}

DirectFile::SetFlags setFlags = SetFlagsOf;
DirectFile::WriteAt writeAt = pwrite;

// The alignment direct writes to `fd` need; 0 where the file system says it takes none.
size_t DirectAlignment(int fd) {
    size_t alignment = DEFAULT_ALIGNMENT;
#if defined(STATX_DIOALIGN)
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN) != 0) {
        if (info.stx_dio_offset_align == 0) return 0;
        alignment =
            std::max<size_t>({alignment, info.stx_dio_offset_align, info.stx_dio_mem_align});
    }
#endif
    return alignment;
}

bool SetDirect(int fd, bool direct) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return setFlags(fd, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

}  // namespace

void DirectFile::SetSystemCallsForTests(SetFlags setFlagsForTests, WriteAt writeAtForTests) {
    setFlags = setFlagsForTests != nullptr ? setFlagsForTests : SetFlagsOf;
    writeAt = writeAtForTests != nullptr ? writeAtForTests : pwrite;
}

std::unique_ptr<DirectFile> DirectFile::Open(int fd) {
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || (flags & O_APPEND) != 0 ||
        lseek(fd, 0, SEEK_CUR) != 0) {
        return nullptr;
    }
    const size_t alignment = DirectAlignment(fd);
    if (alignment == 0 || !std::has_single_bit(alignment) || alignment > FIRST_BLOCK_BYTES) {
        return nullptr;
    }
    // The block on a boundary of its own size, where one huge page can back it (a direct write
    // of it is then a few large pieces for the device rather than one per page).
    const size_t kept = BLOCK_BYTES + alignment;
    const size_t mapped = kept + BLOCK_BYTES;
    void* const mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto* const start = static_cast<uint8_t*>(mapping);
    const size_t skip =
        (BLOCK_BYTES - reinterpret_cast<uintptr_t>(start) % BLOCK_BYTES) % BLOCK_BYTES;
    uint8_t* const block = start + skip;
    if (skip > 0) munmap(start, skip);
    munmap(block + kept, mapped - skip - kept);
    (void)madvise(block, BLOCK_BYTES, MADV_HUGEPAGE);
    if (!SetDirect(fd, true)) {
        munmap(block, kept);
        return nullptr;
    }
    return std::unique_ptr<DirectFile>(new DirectFile(fd, alignment, block, kept));
}

DirectFile::DirectFile(int fd, size_t alignment, uint8_t* block, size_t mapped)
    : fd_(fd), alignment_(alignment), block_(block), mapped_(mapped) {}

DirectFile::~DirectFile() {
    if (direct_) StopDirect();
    munmap(block_, mapped_);
}

std::span<uint8_t> DirectFile::Room() {
    return {block_ + held_, BlockEnd() - held_};
}

bool DirectFile::Add(size_t bytes) {
    if (failed_) return false;
    held_ += bytes;
    if (held_ < BlockEnd()) return true;
    const bool whole = Append(block_, held_);
    blockAt_ += held_;
    held_ = 0;
    return whole;
}

bool DirectFile::Finish() {
    if (failed_) return false;
    // The aligned part past the cache, the rest through it.
    const size_t aligned = direct_ ? held_ / alignment_ * alignment_ : 0;
    const bool whole = Append(block_, aligned) && (aligned == held_ || !direct_ || StopDirect()) &&
                       Append(block_ + aligned, held_ - aligned);
    held_ = 0;
    return whole;
}

bool DirectFile::Patch(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset + bytes.size() > alignment_) return false;
    if (blockAt_ == 0 && held_ > 0) {
        std::memcpy(block_ + offset, bytes.data(), bytes.size());
        return true;
    }
    // The whole unit again while writes go past the cache (an ordinary write of part of it
    // would first read it back from the disk).
    if (direct_ && written_ >= alignment_) {
        std::memcpy(First() + offset, bytes.data(), bytes.size());
        return PutAt(First(), alignment_, 0) == alignment_;
    }
    if (direct_ && !StopDirect()) return false;
    return PutAt(bytes.data(), bytes.size(), offset) == bytes.size();
}

bool DirectFile::Append(const uint8_t* bytes, size_t size) {
    // What Patch rewrites once the block has moved on.
    if (written_ == 0 && size >= alignment_) std::memcpy(First(), bytes, alignment_);
    const size_t done = PutAt(bytes, size, written_);
    written_ += done;
    failed_ = done < size;
    return !failed_;
}

size_t DirectFile::PutAt(const uint8_t* bytes, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put =
            writeAt(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        // Refused past the cache (a file system that takes no direct writes, or a part of the
        // file left unaligned by a short write): the rest goes through it.
        if (put < 0 && errno == EINVAL && direct_) {
            if (!StopDirect()) break;
            continue;
        }
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

bool DirectFile::StopDirect() {
    const int error = errno;
    direct_ = false;
    const bool stopped = SetDirect(fd_, false);
    errno = error;
    return stopped;
}

}  // namespace host
