// A regular file written once from its start to its end past the page cache (O_DIRECT): the
// bytes are gathered into a large aligned block and each full block goes to the disk as it is,
// which costs the kernel much less than putting the same bytes into cached pages. The unaligned
// tail at the end is written through the cache. Where the file system refuses a direct write, the
// file carries on with ordinary writes of the same blocks: the bytes in the file are the same.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host {

class DirectFile {
  public:
    // The bytes gathered before a write (a huge page, where the kernel gives one). The first
    // write comes sooner, so that a file that takes nothing is known early.
    static constexpr size_t BLOCK_BYTES = 2 << 20;
    static constexpr size_t FIRST_BLOCK_BYTES = 256 << 10;

    // Writes to `fd` (a regular file open for writing at its start, not for appending; not taken
    // over). nullptr when the file cannot be written directly: the caller writes it as before.
    static std::unique_ptr<DirectFile> Open(int fd);
    ~DirectFile();
    DirectFile(const DirectFile&) = delete;
    DirectFile& operator=(const DirectFile&) = delete;

    // Where the next bytes go, and how many fit before the block is full; Add(n) takes n of them.
    std::span<uint8_t> Room();
    // False (errno set) when a full block could not be written; later bytes are then dropped.
    bool Add(size_t bytes);
    // Writes what is gathered; false (errno set) when the file took less.
    bool Finish();
    // Replaces bytes near the start (within the first alignment unit) that were added before:
    // in the block while it is held, else in the file.
    bool Patch(uint64_t offset, std::span<const uint8_t> bytes);

    // The bytes the file holds from its start.
    uint64_t Written() const { return written_; }
    // Whether the file is still written past the cache (false after a refused direct write).
    bool Direct() const { return direct_; }

    // For tests: what sets a descriptor's flags (fcntl F_SETFL) and what writes at an offset
    // (pwrite), so that a file system's refusals can be made up; nullptr for the real ones.
    using SetFlags = int (*)(int fd, int flags);
    using WriteAt = ssize_t (*)(int fd, const void* bytes, size_t size, off_t offset);
    static void SetSystemCallsForTests(SetFlags setFlags, WriteAt writeAt);

  private:
    DirectFile(int fd, size_t alignment, uint8_t* block, size_t mapped);
    // Writes `size` bytes at `offset`, going on with ordinary writes when a direct one is
    // refused; the bytes written (fewer, errno set, when the file took less).
    size_t PutAt(const uint8_t* bytes, size_t size, uint64_t offset);
    // Writes held bytes at the end of the file; false when it took less (later ones are dropped).
    bool Append(const uint8_t* bytes, size_t size);
    bool StopDirect();
    uint8_t* First() const { return block_ + BLOCK_BYTES; }
    size_t BlockEnd() const { return blockAt_ == 0 ? FIRST_BLOCK_BYTES : BLOCK_BYTES; }

    int fd_;
    size_t alignment_;      // of offsets, sizes and memory for direct writes
    uint8_t* block_;        // BLOCK_BYTES at an address aligned to a huge page
    size_t mapped_;         // the mapping: the block, then a copy of the file's first unit
    uint64_t blockAt_ = 0;  // the file offset of the block's first byte
    size_t held_ = 0;       // bytes gathered in the block
    uint64_t written_ = 0;  // bytes in the file from its start
    bool direct_ = true;
    bool failed_ = false;
};

}  // namespace host
