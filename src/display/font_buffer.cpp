/*
 * Defines the storage behind the shared real-mode state.
 */
#include "display/font_buffer.h"

namespace zirk {

// While this is null, LoadBarGlyphs returns early.
uint8_t* fontBuffer = nullptr;
platform::RealModeCall realModeCall{};

}  // namespace zirk
