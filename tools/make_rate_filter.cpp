// Writes the rate converter's table for conversions up to a higher rate as a C++ source file, so
// that the program does not work it out at every start: make_rate_filter FILE
#include <fstream>
#include <iostream>

#include "host/rate_filter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_rate_filter FILE\n";
        return 2;
    }
    const auto table = host::rate_filter::MakeTable(0.5);
    std::ofstream out(argv[1]);
    out << "// Made by tools/make_rate_filter.cpp: host::rate_filter::MakeTable(0.5).\n"
           "#include \"host/rate_filter.h\"\n\n"
           "namespace host::rate_filter {\n\n"
           "namespace {\n"
           "alignas(32) constexpr int16_t UPWARD[TABLE_SIZE] = {";
    for (size_t i = 0; i < table.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << table[i] << ',';
    }
    out << "\n};\n"
           "}  // namespace\n\n"
           "std::span<const int16_t, TABLE_SIZE> UpwardTable() {\n"
           "    return std::span<const int16_t, TABLE_SIZE>(UPWARD);\n"
           "}\n\n"
           "}  // namespace host::rate_filter\n";
    out.close();
    if (!out) {
        std::cerr << "make_rate_filter: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
