// ResetProgram puts back every global the program keeps, whatever a run left in it: a re-run in
// the same process then starts as a program just loaded.
#include <gtest/gtest.h>

#include <cstring>

#include "display/font_buffer.h"
#include "display/screen.h"
#include "display/status.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/zirk_main.h"
#include "engine/player.h"
#include "gus/card.h"
#include "gus/upload.h"
#include "module/s3m_loader.h"

namespace zirk {
namespace {

TEST(ResetProgram, EveryGlobalIsBackAtItsStartValue) {
    static uint8_t block[16];
    static Module module;
    // What a run leaves behind, every field away from its start value.
    screenActive = 1;
    fontBuffer = block;
    realModeCall.eax = 0x1100;
    realModeCall.es = 0x1234;
    iretBlock = block + 1;
    currentModule = &module;
    std::strcpy(moduleName, "SONG.MOD");
    selectedChannel = 5;
    quitAll = 1;
    kbdFlags = block + 2;
    maxChannelSeen = 9;
    lastError = ERR_READ_HEADER;
    promptSet = 1;
    std::strcpy(shellPath, "C:\\COMMAND.COM");
    std::strcpy(savedDirectory, "\\MODS");
    savedVector1B = 0x12345678;
    savedVector23 = 0x9ABCDEF0;
    displayLevel[3] = 40;
    previousSelected = 3;
    gusCard.basePort = 0x240;
    silenceBlock = 0x100;
    player.masterVolume = 7;

    ResetProgram();

    EXPECT_EQ(screenActive, 0);
    EXPECT_EQ(fontBuffer, nullptr);
    const platform::RealModeCall cleared{};
    EXPECT_EQ(std::memcmp(&realModeCall, &cleared, sizeof cleared), 0);
    EXPECT_EQ(iretBlock, nullptr);
    EXPECT_EQ(currentModule, nullptr);
    EXPECT_STREQ(moduleName, "");
    EXPECT_EQ(selectedChannel, 0);
    EXPECT_EQ(quitAll, 0);
    EXPECT_EQ(kbdFlags, nullptr);
    EXPECT_EQ(maxChannelSeen, 0);
    EXPECT_EQ(lastError, ERR_OK);
    EXPECT_EQ(promptSet, 0);
    EXPECT_STREQ(shellPath, "");
    EXPECT_STREQ(savedDirectory, "");
    EXPECT_EQ(savedVector1B, 0u);
    EXPECT_EQ(savedVector23, 0u);
    EXPECT_EQ(displayLevel[3], 0);
    EXPECT_EQ(previousSelected, 0);
    EXPECT_EQ(gusCard.basePort, 0);
    EXPECT_EQ(silenceBlock, 0u);
    EXPECT_EQ(player.masterVolume, INITIAL_MASTER_VOLUME);
}

}  // namespace
}  // namespace zirk
