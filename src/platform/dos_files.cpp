// Files on the host's file system under their DOS names. Text mode reads CR LF as LF.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/binding.h"
#include "platform/dos.h"
#include "platform/state.h"

namespace platform {

using detail::S;

struct DosFile {
    std::FILE* stream;
    bool text;
};

DosFile* FileOpen(const char* name, const char* mode) {
    if (!name || !mode || mode[0] != 'r') return nullptr;  // the program only ever reads
    const std::string hostPath = detail::HostPathOf(name);
    // The program's files are regular files; anything else fails like a missing file.
    std::FILE* stream = S().host->OpenFile(hostPath);
    const bool text = std::strchr(mode, 't') != nullptr;
    S().host->FileOpened(hostPath, text, stream != nullptr);
    if (!stream) return nullptr;
    if (!text) S().lastDataFile = name;
    return new DosFile{stream, text};
}

const std::string& LastDataFileOpened() {
    return S().lastDataFile;
}

void FileClose(DosFile* file) {
    if (!file) return;
    std::fclose(file->stream);
    delete file;
}

size_t FileRead(void* buffer, size_t size, size_t count, DosFile* file) {
    return std::fread(buffer, size, count, file->stream);
}

int FileSeek(DosFile* file, long offset, int origin) {
    return std::fseek(file->stream, offset, origin) == 0 ? 0 : -1;
}

long FileTell(DosFile* file) {
    return std::ftell(file->stream);
}

char* FileGets(char* buffer, int n, DosFile* file) {
    if (!std::fgets(buffer, n, file->stream)) return nullptr;
    if (file->text) {
        // A CR directly before the line end belongs to it; a CR that lands last in a full buffer
        // has its LF still waiting in the stream.
        size_t length = std::strlen(buffer);
        if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
            buffer[length - 2] = '\n';
            buffer[length - 1] = '\0';
        } else if (length >= 1 && buffer[length - 1] == '\r') {
            const int next = std::fgetc(file->stream);
            if (next == '\n') {
                buffer[length - 1] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file->stream);
            }
        }
    }
    return buffer;
}

}  // namespace platform
