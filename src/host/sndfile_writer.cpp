// FLAC, Ogg Vorbis, Opus, MP3 and AIFF through libsndfile, loaded when such a file is asked for:
// the library and its codecs cost more at every start than the rest of the file output.
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/dynamic_symbols.h"
#include "host/sound_file_writer.h"

namespace host {

namespace {

// libsndfile's functions that writing needs, from the library loaded at run time.
struct Sndfile {
    decltype(&sf_format_check) formatCheck = nullptr;
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_writef_short) writefShort = nullptr;
    decltype(&sf_write_sync) writeSync = nullptr;
    decltype(&sf_close) close = nullptr;
};

bool Bind(void* handle, Sndfile& sf, std::string& error) {
    // Stops at the first function that is missing, so the error is about that one and the later
    // pointers stay null.
    return BindOne(handle, "sf_format_check", sf.formatCheck, error) &&
           BindOne(handle, "sf_open_fd", sf.openFd, error) &&
           BindOne(handle, "sf_strerror", sf.strerror, error) &&
           BindOne(handle, "sf_writef_short", sf.writefShort, error) &&
           BindOne(handle, "sf_write_sync", sf.writeSync, error) &&
           BindOne(handle, "sf_close", sf.close, error);
}

// The library's handle, closed last.
class Library {
  public:
    explicit Library(void* handle) : handle_(handle) {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    void* Handle() const { return handle_; }
    // Hands the handle to the caller, who must close it; the destructor then finds null and does
    // nothing.
    void* Release() { return std::exchange(handle_, nullptr); }

  private:
    void* handle_;
};

// Owns both the library handle and the open file. The copied function pointers stay valid because
// library_ keeps the code mapped for as long as the writer lives.
class SndfileWriter : public SoundFileWriter {
  public:
    SndfileWriter(void* library, const Sndfile& sf, SNDFILE* file)
        : library_(library), sf_(sf), file_(file) {}
    ~SndfileWriter() override {
        // Members are destroyed after this body, so both calls still run in a loaded library.
        sf_.writeSync(file_);
        sf_.close(file_);
    }
    SndfileWriter(const SndfileWriter&) = delete;
    SndfileWriter& operator=(const SndfileWriter&) = delete;

    size_t WriteFrames(std::span<const int16_t> interleaved) override {
        // The first failure sticks: later calls write nothing and keep its reason.
        if (!error_.empty()) return 0;
        // Samples are stereo pairs: 1000 values make 500 frames.
        const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
        const sf_count_t written = sf_.writefShort(file_, interleaved.data(), frames);
        if (written != frames) error_ = sf_.strerror(file_);
        // A negative count would turn into a huge size_t, so it is reported as 0 frames.
        return static_cast<size_t>(std::max<sf_count_t>(written, 0));
    }
    const std::string& Error() const override { return error_; }

  private:
    Library library_;  // first in, last out: the file is closed before the library
    Sndfile sf_;
    SNDFILE* file_;
    std::string error_;
};

// libsndfile's major format and encoding for each format it writes.
int SndfileFormat(SoundFormat format) {
    switch (format) {
        case SoundFormat::WAV: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case SoundFormat::FLAC: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case SoundFormat::OGG: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case SoundFormat::OPUS: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case SoundFormat::MP3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case SoundFormat::AIFF: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    }
    // Reached only by a value outside the enum.
    return 0;
}

}  // namespace

// Takes over fd: outside the WAV branch, each failure before openFd closes it here, and from
// openFd on it belongs to libsndfile.
std::unique_ptr<SoundFileWriter> CreateSoundFileWriter(int fd, SoundFormat format, uint32_t rate,
                                                       std::string& error,
                                                       const std::string& library) {
    // Decided before dlopen, so WAV output works without libsndfile installed.
    if (format == SoundFormat::WAV) return CreateWavWriter(fd, rate, error);
    // The guard unloads the library on each early return below, until Release passes the handle to
    // the writer.
    Library loaded(dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL));
    if (loaded.Handle() == nullptr) {
        close(fd);
        error = LoaderError();
        return nullptr;
    }
    Sndfile sf;
    if (!Bind(loaded.Handle(), sf, error)) {
        close(fd);
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SndfileFormat(format);
    // Checked before opening, while the descriptor is still ours to close and the message can name
    // the rate.
    if (sf.formatCheck(&info) == 0) {
        close(fd);
        error =
            std::to_string(rate) + " Hz is not a rate for " + std::string(FormatInfo(format).title);
        return nullptr;
    }
    // SF_TRUE makes sf_close close the descriptor too, so the writer's destructor needs no close
    // of its own.
    SNDFILE* file = sf.openFd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {  // the descriptor is the library's now, closed or not
        // There is no file to ask, so null asks for the library's own last error. The text is
        // copied into the string before the guard unloads the library.
        error = sf.strerror(nullptr);
        return nullptr;
    }
    // On success the handle moves to the writer, leaving the guard empty, so the library stays
    // loaded after this function returns.
    return std::make_unique<SndfileWriter>(loaded.Release(), sf, file);
}

std::unique_ptr<SoundFileWriter> CreateSoundFileWriter(const std::string& path, SoundFormat format,
                                                       uint32_t rate, std::string& error,
                                                       const std::string& library) {
    if (format == SoundFormat::WAV) return CreateWavWriter(path, rate, error);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        // errno is read at once, before another call can change it.
        error = std::strerror(errno);
        return nullptr;
    }
    // The descriptor is handed over here, so this function must not close it, whatever the result.
    return CreateSoundFileWriter(fd, format, rate, error, library);
}

}  // namespace host
