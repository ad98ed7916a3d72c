// What the driver tests share: an emulated PC with the program's globals at their start values,
// a scratch directory that is the current directory while a test runs, and the exact console
// texts the program prints.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/zirk_main.h"
#include "support/test_pc.h"

namespace zirk::testkit {

inline const std::string BANNER = "\nZIRK v1.01\xE1 (Zirkophone)\n";
inline const std::string USAGE =
    "Usage:  ZIRK32 module | @list\n"
    "               module ->  module to play\n"
    "               list   ->  ascii file with files to play (one module per line)\n\n";
inline std::string ErrorReport(const std::string& message) {
    return "\n\nERROR" + message + ".\n\n\a";
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh PC (for a test that needs its own environment).
    void MakePc(std::vector<std::string> environment);
    // Writes `text` to a file in the scratch directory and returns its path.
    std::filesystem::path WriteFile(const std::string& name, const std::string& text);
    int Run(int (*entry)(int, char**), const std::vector<std::string>& arguments) {
        return pc->Run(entry, arguments);
    }

    std::unique_ptr<TestPc> pc;
    std::filesystem::path scratch;
    std::filesystem::path previousDirectory;
};

}  // namespace zirk::testkit
