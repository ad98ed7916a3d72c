// FLAC through libsndfile, loaded when a FLAC file is asked for: the library and its codecs
// (FLAC, Vorbis, Opus, MPEG) cost more at every start than the rest of the file output.
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <utility>

#include "host/dynamic_symbols.h"
#include "host/sound_file_writer.h"

namespace host {

namespace {

// libsndfile's functions that writing needs, from the library loaded at run time.
struct Sndfile {
    // decltype takes just the type from sndfile.h, so the pointers match the real signatures
    // without the program linking to the library.
    decltype(&sf_format_check) formatCheck = nullptr;
    decltype(&sf_open) open = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_writef_short) writefShort = nullptr;
    decltype(&sf_write_sync) writeSync = nullptr;
    decltype(&sf_close) close = nullptr;
};

bool Bind(void* handle, Sndfile& sf, std::string& error) {
    // The chain stops at the first symbol not found, so `error` tells of that one and the later
    // pointers stay null; on false, `sf` must not be called through.
    return BindOne(handle, "sf_format_check", sf.formatCheck, error) &&
           BindOne(handle, "sf_open", sf.open, error) &&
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
    // Leaves null behind, so the destructor no longer closes the handle and the caller must.
    void* Release() { return std::exchange(handle_, nullptr); }

  private:
    void* handle_;
};

class FlacWriter : public SoundFileWriter {
  public:
    FlacWriter(void* library, const Sndfile& sf, SNDFILE* file)
        : library_(library), sf_(sf), file_(file) {}
    // This body runs before the members are destroyed, so both calls still reach loaded code.
    ~FlacWriter() override {
        sf_.writeSync(file_);
        sf_.close(file_);
    }
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    size_t WriteFrames(std::span<const int16_t> interleaved) override {
        // After a failure nothing more is written, and the first message stays.
        if (!error_.empty()) return 0;
        // A frame is one left and one right sample: 4096 values make 2048 frames.
        const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
        const sf_count_t written = sf_.writefShort(file_, interleaved.data(), frames);
        if (written != frames) error_ = sf_.strerror(file_);
        // A negative count would turn into a huge size_t, so it becomes 0.
        return static_cast<size_t>(std::max<sf_count_t>(written, 0));
    }
    const std::string& Error() const override { return error_; }

  private:
    Library library_;  // first in, last out: the file is closed before the library
    Sndfile sf_;
    SNDFILE* file_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SoundFileWriter> CreateFlacWriter(const std::string& path, uint32_t rate,
                                                  std::string& error, const std::string& library) {
    // Until Release, `loaded` owns the handle, so each early return below unloads the library.
    Library loaded(dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL));
    if (loaded.Handle() == nullptr) {
        error = LoaderError();
        return nullptr;
    }
    Sndfile sf;
    if (!Bind(loaded.Handle(), sf, error)) return nullptr;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // Asked before the open, since SFM_WRITE creates or truncates the file: a rate that is turned
    // down leaves `path` untouched.
    if (sf.formatCheck(&info) == 0) {
        error = std::to_string(rate) + " Hz is not a rate for it";
        return nullptr;
    }
    SNDFILE* file = sf.open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // With no file to ask, null gets the reason of the failed open; the text is copied before
        // `loaded` unloads the library.
        error = sf.strerror(nullptr);
        return nullptr;
    }
    return std::make_unique<FlacWriter>(loaded.Release(), sf, file);
}

}  // namespace host
