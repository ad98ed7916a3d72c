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

#if defined(__linux__)
#include "host/direct_file.h"
#endif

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

void CopyLittle(uint8_t* at, std::span<const int16_t> samples) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, samples.data(), samples.size_bytes());
    } else {
        for (size_t i = 0; i < samples.size(); ++i) {
            PutLittle(at + 2 * i, static_cast<uint16_t>(samples[i]), 2);
        }
    }
}

// What every WAV file written here shares: the size limit, the error, the room set aside, the
// close. Where the frames go first is the writers' own.
class WavFile : public SoundFileWriter {
  public:
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    size_t WriteFrames(std::span<const int16_t> interleaved) final {
        if (!error_.empty() || completed_) return 0;
        const uint64_t room = (maxDataBytes_ - dataTaken_) / BYTES_PER_FRAME;
        const size_t frames = std::min<uint64_t>(interleaved.size() / CHANNELS, room);
        if (!Store(interleaved.first(frames * CHANNELS))) return 0;
        dataTaken_ += static_cast<uint64_t>(frames) * BYTES_PER_FRAME;
        if (frames < interleaved.size() / CHANNELS) {
            error_ = "a WAV file holds no more than 4 GB";
        }
        return frames;
    }

    const std::string& Error() const override { return error_; }

    void Complete() final {
        if (completed_) return;
        completed_ = true;
        WriteRest();
    }

    uint64_t FramesKept(uint64_t taken) const final {
        return writeFailed_ ? std::min(taken, DataInFile() / BYTES_PER_FRAME) : taken;
    }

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

  protected:
    WavFile(int fd, uint32_t rate, uint64_t maxDataBytes, bool streamed)
        : fd_(fd), streamed_(streamed), rate_(rate), maxDataBytes_(maxDataBytes) {}
    ~WavFile() override {
        // Room set aside past what was written goes back: ending the file where it ends frees it.
        struct stat info {};
        if (reserved_ && fstat(fd_, &info) == 0) (void)!ftruncate(fd_, info.st_size);
        close(fd_);
    }

    // Takes whole frames under the size limit; false once the file takes no more.
    virtual bool Store(std::span<const int16_t> samples) = 0;
    // Writes what is held and the header's sizes (once).
    virtual void WriteRest() = 0;
    // The sample bytes the file holds.
    virtual uint64_t DataInFile() const = 0;

    // The header for `dataBytes` of samples; streamed, the sizes say "as much as there is".
    std::array<uint8_t, HEADER_BYTES> FileHeader(uint64_t dataBytes) const {
        // Whole frames only: a write cut off inside a frame leaves a byte or three over.
        auto header =
            Header(rate_, static_cast<uint32_t>(dataBytes / BYTES_PER_FRAME * BYTES_PER_FRAME));
        if (streamed_) {
            PutLittle(header.data() + RIFF_SIZE_AT, UINT32_MAX, 4);
            PutLittle(header.data() + DATA_SIZE_AT, UINT32_MAX, 4);
        }
        return header;
    }

    // Keeps the reason when `ok` is false.
    bool Fail(bool ok) {
        if (ok) return true;
        writeFailed_ = true;
        if (error_.empty()) error_ = std::strerror(errno);
        return false;
    }

    int fd_;
    bool streamed_;           // the file cannot go back: the header keeps its unknown sizes
    uint64_t dataTaken_ = 0;  // sample bytes accepted, held or in the file
    bool writeFailed_ = false;

  private:
    bool completed_ = false;
    uint32_t rate_;
    uint64_t maxDataBytes_;
    bool reserved_ = false;  // room was asked for past the end: freed at the close
    std::string error_;
};

// Written with ordinary writes at the file's position: the header, then the frames gathered into
// large writes, and the header again at the close where the file can go back.
class WavWriter : public WavFile {
  public:
    WavWriter(int fd, uint32_t rate, uint64_t maxDataBytes, bool streamed)
        : WavFile(fd, rate, maxDataBytes, streamed) {}
    ~WavWriter() override { Complete(); }

    bool Start() {
        const auto header = FileHeader(0);
        started_ = Fail(WriteAll(fd_, header.data(), header.size()));
        return started_;
    }

  private:
    void WriteRest() override {
        Flush();
        // The sizes of what reached the file, even after a failed write (a full disk still takes
        // the header back in place): the file stays a valid one of what it holds.
        if (started_ && !streamed_ && lseek(fd_, 0, SEEK_SET) == 0) {
            const auto header = FileHeader(dataInFile_);
            WriteAll(fd_, header.data(), header.size());
        }
    }
    uint64_t DataInFile() const override { return dataInFile_; }

    bool Store(std::span<const int16_t> rest) override {
        while (!rest.empty()) {
            if (buffered_ == 0 && rest.size_bytes() >= DIRECT_BYTES && DIRECT) {
                // A large piece goes to the file as it is, without a copy.
                const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
                return Fail(WriteAll(fd_, bytes, rest.size_bytes(), dataInFile_));
            }
            const size_t fit =
                std::min(rest.size() / CHANNELS, (BUFFER_BYTES - buffered_) / BYTES_PER_FRAME);
            Append(rest.first(fit * CHANNELS));
            rest = rest.subspan(fit * CHANNELS);
            if (buffered_ + BYTES_PER_FRAME > BUFFER_BYTES && !Flush()) return false;
        }
        return true;
    }

    void Append(std::span<const int16_t> samples) {
        if (!buffer_) buffer_.reset(new uint8_t[BUFFER_BYTES]);
        CopyLittle(buffer_.get() + buffered_, samples);
        buffered_ += samples.size_bytes();
    }
    bool Flush() {
        if (buffered_ == 0 || writeFailed_) return !writeFailed_;
        const bool written = Fail(WriteAll(fd_, buffer_.get(), buffered_, dataInFile_));
        buffered_ = 0;
        return written;
    }

    uint64_t dataInFile_ = 0;  // sample bytes the file holds
    bool started_ = false;     // the header is in the file
    // Made at the first piece gathered, left uninitialised: only what is gathered is written.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
};

#if defined(__linux__)
// Written past the page cache (see DirectFile): the header and the frames gathered into aligned
// blocks, the header's sizes filled in before the last block goes, or in the file after a
// failed write.
class DirectWavWriter : public WavFile {
  public:
    DirectWavWriter(int fd, std::unique_ptr<DirectFile> file, uint32_t rate, uint64_t maxDataBytes)
        : WavFile(fd, rate, maxDataBytes, false), file_(std::move(file)) {
        const auto header = FileHeader(0);
        std::memcpy(file_->Room().data(), header.data(), header.size());
        file_->Add(header.size());
    }
    ~DirectWavWriter() override {
        Complete();
        file_.reset();
    }

  private:
    void WriteRest() override {
        // The sizes as they will be once what is held is written; as they are, if it is not.
        if (!writeFailed_) Fail(Patch(dataTaken_));
        if (!Fail(file_->Finish()) || writeFailed_) Patch(DataInFile());
    }
    uint64_t DataInFile() const override {
        return std::max(file_->Written(), uint64_t{HEADER_BYTES}) - HEADER_BYTES;
    }

    bool Store(std::span<const int16_t> rest) override {
        while (!rest.empty()) {
            const std::span<uint8_t> room = file_->Room();
            const size_t fit = std::min(rest.size() / CHANNELS, room.size() / BYTES_PER_FRAME);
            CopyLittle(room.data(), rest.first(fit * CHANNELS));
            rest = rest.subspan(fit * CHANNELS);
            if (!Fail(file_->Add(fit * BYTES_PER_FRAME))) return false;
        }
        return true;
    }

    bool Patch(uint64_t dataBytes) { return file_->Patch(0, FileHeader(dataBytes)); }

    std::unique_ptr<DirectFile> file_;
};
#endif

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
    maxDataBytes = maxDataBytes / BYTES_PER_FRAME * BYTES_PER_FRAME;
#if defined(__linux__)
    if constexpr (std::endian::native == std::endian::little) {
        if (auto file = streamed ? nullptr : DirectFile::Open(fd)) {
            return std::make_unique<DirectWavWriter>(fd, std::move(file), rate, maxDataBytes);
        }
    }
#endif
    auto writer = std::make_unique<WavWriter>(fd, rate, maxDataBytes, streamed);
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
