/*
 * Finds out which shared libraries are mapped now and which an executable asks for. The first
 * answer comes from the dynamic loader, the second from the file's own bytes, followed from the
 * ELF header through the section table to the dynamic section, without loading it. A file that is
 * unreadable, too short or not 64-bit ELF gives an empty list.
 */
#include "loaded_libraries.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace host {

bool IsLoaded(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // RTLD_NOLOAD still adds a reference when it finds the library, so it must be given back.
    dlclose(handle);
    return true;
}

std::vector<std::string> NeededLibraries(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> needed;
    Elf64_Ehdr header{};
    if (file.size() < sizeof header) return needed;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return needed;
    // An index or entry out of bounds gives a zeroed header, whose type is not SHT_DYNAMIC.
    auto section = [&](size_t index) {
        Elf64_Shdr entry{};
        const size_t at = header.e_shoff + index * header.e_shentsize;
        if (index < header.e_shnum && at + sizeof entry <= file.size())
            std::memcpy(&entry, file.data() + at, sizeof entry);
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        // sh_link is the index of the string table that holds the names.
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = dynamic.sh_offset;
             at + sizeof(Elf64_Dyn) <= file.size() && at < dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, file.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            const size_t name = strings.sh_offset + entry.d_un.d_val;
            if (entry.d_tag == DT_NEEDED && name < file.size())
                needed.emplace_back(file.data() + name,
                                    strnlen(file.data() + name, file.size() - name));
        }
    }
    return needed;
}

}  // namespace host
