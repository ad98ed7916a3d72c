#include "host/sdl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/audio_output.h"
#include "host/pulse_library.h"
#include "host/sdl_sink.h"
#include "loaded_libraries.h"
#include "temp_dir.h"

namespace host {
namespace {

// Rendering to a file or playing without sound never loads the sound device's libraries.
TEST(SdlLibrary, OutputsWithoutTheDeviceLeaveItUnloaded) {
    const testing_support::TempDir dir;
    AudioOptions toFile;
    toFile.outputFile = dir / "out.wav";
    AudioOptions silent;
    silent.device = NULL_DEVICE;
    ASSERT_FALSE(IsLoaded(SDL_LIBRARY_NAME)) << "loaded before the test";
    ASSERT_FALSE(IsLoaded(PULSE_LIBRARY_NAME)) << "loaded before the test";
    for (const AudioOptions& options : {toFile, silent}) {
        std::string error;
        EXPECT_NE(OpenAudioOutput(options, error), nullptr) << error;
        EXPECT_FALSE(IsLoaded(SDL_LIBRARY_NAME)) << options.outputFile;
        EXPECT_FALSE(IsLoaded(PULSE_LIBRARY_NAME)) << options.outputFile;
    }
}

TEST(SdlLibrary, AMissingLibraryIsNoSoundDeviceWithTheLoadersReason) {
    constexpr const char* MISSING = "libzirk-no-such-library.so.0";
    std::string error;
    EXPECT_EQ(SdlSink::Open("default", 40, error, MISSING), nullptr);
    EXPECT_EQ(error.rfind("no sound device (", 0), 0u) << error;
    EXPECT_NE(error.find(MISSING), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(error.back(), ')') << error;
}

TEST(SdlLibrary, ALibraryWithoutSdlsFunctionsIsRefusedWithTheMissingName) {
    std::string error;
    EXPECT_EQ(SdlLibrary::Load("libc.so.6", error), nullptr);
    EXPECT_NE(error.find("SDL_SetHint"), std::string::npos) << error;
}

// SDL's audio on its "dummy" driver: it starts on any machine and plays nothing.
class SdlLibraryRunning : public testing::Test {
  protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
    // Whether SDL's audio runs, asked of the library as loaded.
    static bool AudioRunning() {
        void* handle = dlopen(SDL_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        const auto wasInit = reinterpret_cast<decltype(&SDL_WasInit)>(dlsym(handle, "SDL_WasInit"));
        const bool running = wasInit != nullptr && wasInit(SDL_INIT_AUDIO) != 0;
        dlclose(handle);
        return running;
    }
};

TEST_F(SdlLibraryRunning, HoldersShareOneLoadAndTheLastOneShutsSdlDown) {
    std::string error;
    auto first = SdlLibrary::Load(SDL_LIBRARY_NAME, error);
    ASSERT_NE(first, nullptr) << error;
    auto second = SdlLibrary::Load(SDL_LIBRARY_NAME, error);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first->InitSubSystem(SDL_INIT_AUDIO), 0) << first->GetError();
    first.reset();
    EXPECT_TRUE(AudioRunning());  // one holder is left
    second.reset();
    EXPECT_FALSE(AudioRunning());
    // A later load starts afresh.
    auto again = SdlLibrary::Load(SDL_LIBRARY_NAME, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_FALSE(AudioRunning());
    EXPECT_EQ(again->InitSubSystem(SDL_INIT_AUDIO), 0) << again->GetError();
}

// A device that hangs is left open: SDL must not be shut down beneath it.
TEST_F(SdlLibraryRunning, ALibraryLeftRunningKeepsSdlRunning) {
    std::string error;
    auto library = SdlLibrary::Load(SDL_LIBRARY_NAME, error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(library->InitSubSystem(SDL_INIT_AUDIO), 0) << library->GetError();
    library->LeaveRunning();
    library.reset();
    EXPECT_TRUE(AudioRunning());
    // The next load's last holder shuts it down as usual.
    SdlLibrary::Load(SDL_LIBRARY_NAME, error).reset();
    EXPECT_FALSE(AudioRunning());
}

}  // namespace
}  // namespace host
