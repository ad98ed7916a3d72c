/*
 * Writes an output under a hidden temporary name and moves it over the final name only on Commit.
 * Create settles the target and opens the temporary file, the caller writes through the descriptor
 * or takes it, and Commit closes and renames. The destructor removes whatever was not committed,
 * so dropping the object is the way to abandon an output. An empty temporary_ stands for standard
 * output, where rename and unlink are both skipped.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>

namespace host {
namespace {

// "out/a.wav" gives "out", "/a.wav" gives "/" and "a.wav" gives "."; Create appends "/." to the
// result, so an empty one would point at the root directory.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a rename replaces: the file itself, not a link to it.
std::string RenameTarget(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    // realpath fails when the link's target is missing; the rename then replaces the link itself.
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

}  // namespace

bool OutputPathAllowed(const std::string& path, std::string& error) {
    if (path == STANDARD_OUTPUT_NAME) return true;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // A rename needs write permission on the directory, not on the file, so without this check
        // a read-only file would be replaced.
        if (access(path.c_str(), W_OK) == 0) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    error = path + ": " + (S_ISDIR(info.st_mode) ? "a directory" : "not a regular file") +
            " (an output is a new file, a regular file, or - for standard output)";
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    // Inode numbers are unique only within one device, so both must match.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> file(new OutputFile);
    file->path_ = path;
    if (path == STANDARD_OUTPUT_NAME) {
        // A duplicate, numbered 3 or higher, so that closing fd_ leaves the process's own standard
        // output open.
        file->fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (file->fd_ < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        return file;
    }
    file->target_ = RenameTarget(path);
    // Same directory as the target, because rename cannot cross file systems: "out/a.wav" gives
    // "out/.a.wav.zirk-" plus a number.
    const std::string stem = DirectoryOf(file->target_) + "/." + BaseOf(file->target_) + ".zirk-";
    // Seeded from the kernel: std::random_device would first probe the processor for its own
    // random instructions, which a virtual machine makes slow to ask.
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        seed = static_cast<uint32_t>(getpid()) ^ static_cast<uint32_t>(time(nullptr));
    }
    std::mt19937 random(seed);
    // O_EXCL makes open fail on a name already present instead of reusing it. Only that failure is
    // worth another number; others, such as a missing directory, end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(random() % 1000000);
        // 0666 less the umask, as the file itself would have been made.
        file->fd_ = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file->fd_ >= 0) {
            file->temporary_ = candidate;
            break;
        }
        if (errno != EEXIST) break;
    }
    if (file->fd_ < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    fstat(file->fd_, &info);
    file->device_ = info.st_dev;
    file->inode_ = info.st_ino;
    return file;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

// Once fd_ is -1, neither Commit nor the destructor closes the descriptor. The taker must have
// written everything before Commit, which does not wait for it.
int OutputFile::TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool OutputFile::Commit(std::string& error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return true;
    // If this fails, committed_ stays false and the destructor still removes the temporary file.
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot put " + path_ + " in place: " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace host
