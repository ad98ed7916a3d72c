// RIFF WAVE, PCM 16-bit stereo: a 44-byte header (its two sizes filled in at the close) and the
// frames as they come, gathered into large writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/sound_file_writer.h"

namespace host {

namespace {

constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BYTES_PER_FRAME = CHANNELS * sizeof(int16_t);
constexpr size_t HEADER_BYTES = 44;
// Where the header's two sizes sit.
constexpr size_t RIFF_SIZE_AT = 4;
constexpr size_t DATA_SIZE_AT = 40;
// Frames are gathered up to this many bytes before a write; a piece of at least DIRECT_BYTES that
// finds nothing gathered is written as it comes, where the samples' bytes in memory are already
// the file's (the buffer is then never made).
constexpr size_t BUFFER_BYTES = 256 * 1024;
constexpr size_t DIRECT_BYTES = 64 * 1024;
constexpr bool DIRECT = std::endian::native == std::endian::little;
#if defined(__linux__)
// The most room set aside ahead of the frames (ten minutes at 44100 Hz and some).
constexpr uint64_t MAX_RESERVED_BYTES = 128ull << 20;
#endif

void PutLittle(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, HEADER_BYTES> Header(uint32_t rate, uint32_t dataBytes) {
    std::array<uint8_t, HEADER_BYTES> header{};
    uint8_t* const h = header.data();
    std::memcpy(h, "RIFF", 4);
    PutLittle(h + RIFF_SIZE_AT, dataBytes + HEADER_BYTES - 8, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLittle(h + 16, 16, 4);  // the format chunk's size
    PutLittle(h + 20, 1, 2);   // integer PCM
    PutLittle(h + 22, CHANNELS, 2);
    PutLittle(h + 24, rate, 4);
    PutLittle(h + 28, rate * BYTES_PER_FRAME, 4);
    PutLittle(h + 32, BYTES_PER_FRAME, 2);
    PutLittle(h + 34, 16, 2);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLittle(h + DATA_SIZE_AT, dataBytes, 4);
    return header;
}

// All of `bytes` at the file's position; false (errno set) when the file takes less. `done` counts
// what it did take, so a full disk still leaves a file whose header matches its samples.
bool WriteAll(int fd, const uint8_t* bytes, size_t size, uint64_t& done) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        done += static_cast<uint64_t>(written);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    uint64_t done = 0;
    return WriteAll(fd, bytes, size, done);
}

class WavWriter : public SoundFileWriter {
  public:
    WavWriter(int fd, uint32_t rate, uint64_t maxDataBytes, bool streamed)
        : fd_(fd), rate_(rate), maxDataBytes_(maxDataBytes), streamed_(streamed) {}
    ~WavWriter() override {
        Flush();
        // The sizes of what reached the file, even after a failed write (a full disk still takes
        // the header back in place): the file stays a valid one of what it holds.
        if (started_ && !streamed_ && lseek(fd_, 0, SEEK_SET) == 0) {
            // Whole frames only: a write cut off inside a frame leaves a byte or three over.
            const auto frameBytes = dataInFile_ / BYTES_PER_FRAME * BYTES_PER_FRAME;
            const auto header = Header(rate_, static_cast<uint32_t>(frameBytes));
            WriteAll(fd_, header.data(), header.size());
        }
        // Room set aside past what was written goes back: ending the file where it ends frees it.
        struct stat info {};
        if (reserved_ && fstat(fd_, &info) == 0) (void)!ftruncate(fd_, info.st_size);
        close(fd_);
    }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Start() {
        // Streamed, the sizes are never known: both say "as much as there is".
        auto header = Header(rate_, 0);
        if (streamed_) {
            PutLittle(header.data() + RIFF_SIZE_AT, UINT32_MAX, 4);
            PutLittle(header.data() + DATA_SIZE_AT, UINT32_MAX, 4);
        }
        started_ = Fail(WriteAll(fd_, header.data(), header.size()));
        return started_;
    }

    size_t WriteFrames(std::span<const int16_t> interleaved) override {
        if (!error_.empty()) return 0;
        const uint64_t room = (maxDataBytes_ - dataTaken_) / BYTES_PER_FRAME;
        const size_t frames = std::min<uint64_t>(interleaved.size() / CHANNELS, room);
        std::span<const int16_t> rest = interleaved.first(frames * CHANNELS);
        while (!rest.empty()) {
            if (buffered_ == 0 && rest.size_bytes() >= DIRECT_BYTES && DIRECT) {
                // A large piece goes to the file as it is, without a copy.
                const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
                if (!Fail(WriteAll(fd_, bytes, rest.size_bytes(), dataInFile_))) return 0;
                break;
            }
            const size_t fit =
                std::min(rest.size() / CHANNELS, (BUFFER_BYTES - buffered_) / BYTES_PER_FRAME);
            Append(rest.first(fit * CHANNELS));
            rest = rest.subspan(fit * CHANNELS);
            if (buffered_ + BYTES_PER_FRAME > BUFFER_BYTES && !Flush()) return 0;
        }
        dataTaken_ += static_cast<uint64_t>(frames) * BYTES_PER_FRAME;
        if (frames < interleaved.size() / CHANNELS) {
            error_ = "a WAV file holds no more than 4 GB";
        }
        return frames;
    }

    const std::string& Error() const override { return error_; }

    void ExpectFrames(uint64_t frames) override {
#if defined(__linux__)
        if (streamed_ || reserved_ || frames == 0) return;
        const uint64_t bytes =
            std::min({frames * BYTES_PER_FRAME, maxDataBytes_, MAX_RESERVED_BYTES}) + HEADER_BYTES;
        // Only on ext4, where it was measured to pay (on tmpfs it costs more than it saves).
        struct statfs system {};
        if (fstatfs(fd_, &system) != 0 || system.f_type != EXT4_SUPER_MAGIC) return;
        // Beyond the end and without moving it: the file's size stays what was written. Where
        // the disk has no room, nothing (or part) is set aside, and the close frees it.
        reserved_ = true;
        (void)fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
        (void)frames;
#endif
    }

  private:
    void Append(std::span<const int16_t> samples) {
        if (!buffer_) buffer_.reset(new uint8_t[BUFFER_BYTES]);
        uint8_t* const at = buffer_.get() + buffered_;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, samples.data(), samples.size_bytes());
        } else {
            for (size_t i = 0; i < samples.size(); ++i) {
                PutLittle(at + 2 * i, static_cast<uint16_t>(samples[i]), 2);
            }
        }
        buffered_ += samples.size_bytes();
    }
    bool Flush() {
        if (buffered_ == 0 || writeFailed_) return !writeFailed_;
        const bool written = Fail(WriteAll(fd_, buffer_.get(), buffered_, dataInFile_));
        buffered_ = 0;
        return written;
    }
    // Keeps the reason when `ok` is false.
    bool Fail(bool ok) {
        if (ok) return true;
        writeFailed_ = true;
        if (error_.empty()) error_ = std::strerror(errno);
        return false;
    }

    int fd_;
    uint32_t rate_;
    uint64_t maxDataBytes_;
    bool streamed_;            // the file cannot go back: the header keeps its unknown sizes
    uint64_t dataTaken_ = 0;   // sample bytes accepted, buffered or in the file
    uint64_t dataInFile_ = 0;  // sample bytes the file holds
    bool started_ = false;     // the header is in the file
    bool writeFailed_ = false;
    bool reserved_ = false;  // room was asked for past the end: freed at the close
    // Made at the first piece gathered, left uninitialised: only what is gathered is written.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    std::string error_;
};

}  // namespace

std::unique_ptr<SoundFileWriter> CreateWavWriter(int fd, uint32_t rate, std::string& error,
                                                 uint64_t maxDataBytes) {
    if (rate > UINT32_MAX / BYTES_PER_FRAME) {  // the header's bytes per second
        close(fd);
        error = std::to_string(rate) + " Hz is not a rate for it";
        return nullptr;
    }
    // The sizes are written last, at the start of the file, where the file can go back there.
    struct stat info {};
    const bool streamed =
        fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || lseek(fd, 0, SEEK_CUR) < 0;
    // Streamed, a WAV file has no end but the stream's: no size limit either.
    if (streamed) maxDataBytes = UINT64_MAX;
    auto writer = std::make_unique<WavWriter>(
        fd, rate, maxDataBytes / BYTES_PER_FRAME * BYTES_PER_FRAME, streamed);
    if (!writer->Start()) {
        error = writer->Error();
        return nullptr;
    }
    return writer;
}

std::unique_ptr<SoundFileWriter> CreateWavWriter(const std::string& path, uint32_t rate,
                                                 std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return CreateWavWriter(fd, rate, error);
}

}  // namespace host
