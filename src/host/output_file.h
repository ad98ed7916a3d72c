// A file the emulated PC writes (the sound of a render, the screen dump): written under a
// temporary name beside it and renamed into place when the run ends, so that an existing file is
// replaced only by a finished one and a run that made nothing leaves it as it was. "-" is
// standard output, written straight away.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace host {

inline constexpr const char* STANDARD_OUTPUT_NAME = "-";

class OutputFile {
  public:
    // Creates the temporary file (or takes standard output); nullptr and the reason in `error`
    // when it cannot.
    static std::unique_ptr<OutputFile> Create(const std::string& path, std::string& error);
    // Removes the temporary file unless Commit put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor to write to; TakeDescriptor hands it over (the taker closes it).
    int Descriptor() const { return fd_; }
    int TakeDescriptor();
    const std::string& Path() const { return path_; }
    const std::string& TemporaryPath() const { return temporary_; }
    bool IsStandardOutput() const { return temporary_.empty(); }
    // The temporary file's identity, so that a directory listing can leave it out.
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }

    // Closes the file (when it was not taken) and renames it over the real name.
    bool Commit(std::string& error);

  private:
    OutputFile() = default;

    std::string path_;       // as the user named it
    std::string target_;     // the file renamed over: the path, or what a link to a file names
    std::string temporary_;  // empty for standard output
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool committed_ = false;
};

// Whether `path` is somewhere an output may go: "-", a name that does not exist yet, or a regular
// file (also through a link). A directory, a FIFO or a device is refused with the reason.
bool OutputPathAllowed(const std::string& path, std::string& error);

// True when `a` and `b` both exist and are the same file (through any name or link).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace host
