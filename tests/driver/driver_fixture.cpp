/*
 * Gives each driver test its own temporary directory as the current directory and a newly built
 * PC, and undoes both afterwards. The previous directory is saved before anything changes, because
 * teardown has to leave the scratch directory before deleting it. The program's globals are reset
 * on both sides of a test.
 */
#include "driver/driver_fixture.h"

#include <unistd.h>

#include <fstream>

#include "display/screen.h"
#include "display/status.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/module_source.h"
#include "engine/engine.h"

namespace zirk::testkit {

namespace fs = std::filesystem;

void DriverTest::SetUp() {
    previousDirectory = fs::current_path();
    char pattern[] = "/tmp/zirk-driver-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch = pattern;
    fs::current_path(scratch);
    ResetProgram();
    MakePc({DEFAULT_ULTRASND});
}

void DriverTest::TearDown() {
    pc.reset();
    ResetProgram();
    fs::current_path(previousDirectory);
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

void DriverTest::MakePc(std::vector<std::string> environment) {
    // The old PC is destroyed before its successor is built, so the two never exist together.
    pc.reset();
    pc = std::make_unique<TestPc>(machine::MachineSettings{}, std::move(environment));
}

fs::path DriverTest::WriteFile(const std::string& name, const std::string& text) {
    fs::path path = scratch / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace zirk::testkit
