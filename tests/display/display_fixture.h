// A bound test PC with the status screen's conventional-memory block in place, and readers of its
// text memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/font_buffer.h"
#include "display/status.h"
#include "engine/engine.h"
#include "platform/memory.h"
#include "support/test_pc.h"

namespace zirk::testkit {

class DisplayTest : public ::testing::Test {
  protected:
    // A free paragraph-aligned spot below the video area, as DOS memory would hand out.
    static constexpr uint32_t FONT_BUFFER_ADDRESS = 0x9F000;

    void SetUp() override {
        fontBuffer = platform::Linear(FONT_BUFFER_ADDRESS);
        realModeCall = {};
        ResetStatusState();
    }
    void TearDown() override {
        fontBuffer = nullptr;
        ResetPlayer();
    }

    static const uint8_t* Cell(int row, int column) {
        return platform::Linear(platform::TEXT_MEMORY_ADDRESS + row * 160 + column * 2);
    }
    static uint8_t Char(int row, int column) { return Cell(row, column)[0]; }
    static uint8_t Attr(int row, int column) { return Cell(row, column)[1]; }
    // The characters of `length` consecutive cells.
    static std::string Text(int row, int column, int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += static_cast<char>(Cell(row, column)[i * 2]);
        return text;
    }

    TestPc pc;
};

}  // namespace zirk::testkit
