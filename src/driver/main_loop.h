// One module's main loop: redraw the status panel once per engine tick and act on one key code
// per pass, until the player asks to stop.
#pragma once

#include <cstdint>

namespace zirk {

void RunMainLoop();

// Halts until the tick routine has run since `tick` and `tickCount` were read, or a stop is
// requested. Watching the counter too ends the wait at speed 1 and 0, where `tick` is back at 0
// within the call that advanced it.
void WaitForTick(uint16_t tick, uint32_t tickCount);

}  // namespace zirk
