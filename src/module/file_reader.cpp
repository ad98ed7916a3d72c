#include "module/file_reader.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace zirk {

FileReader::FileReader(platform::DosFile* file) : file_(file) {
    if (file == nullptr || platform::FileSeek(file, 0, SEEK_END) != 0) return;
    long end = platform::FileTell(file);
    if (platform::FileSeek(file, 0, SEEK_SET) != 0 || end < 0) return;
    // Module files are far below 4 GiB; a bigger one is read as far as 32-bit offsets reach.
    if (static_cast<unsigned long>(end) > std::numeric_limits<uint32_t>::max()) {
        end = static_cast<long>(std::numeric_limits<uint32_t>::max());
    }
    size_ = static_cast<uint32_t>(end);
}

FileReader::FileReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    size_ = bytes.size() > std::numeric_limits<uint32_t>::max()
                ? std::numeric_limits<uint32_t>::max()
                : static_cast<uint32_t>(bytes.size());
}

bool FileReader::Seek(uint32_t offset) {
    if (file_ != nullptr && platform::FileSeek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    position_ = offset;
    return true;
}

bool FileReader::Read(void* buffer, uint32_t length) {
    if (!Fits(position_, length)) return false;
    if (length == 0) return true;
    if (file_ != nullptr) {
        size_t got = platform::FileRead(buffer, 1, length, file_);
        if (got != length) {
            // The file changed under us; put the host file back where this reader believes it is.
            platform::FileSeek(file_, static_cast<long>(position_), SEEK_SET);
            return false;
        }
    } else {
        std::memcpy(buffer, bytes_.data() + position_, length);
    }
    position_ += length;
    return true;
}

}  // namespace zirk
