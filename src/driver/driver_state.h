// The program driver's globals that other subsystems read: the module being played, its name, the
// highlighted channel, the stop-the-list flag and the BIOS shift-state byte. Defined in src/driver.
#pragma once

#include <cstdint>

#include "module/model.h"

namespace zirk {

extern Module* currentModule;
extern char moduleName[128];
extern int32_t selectedChannel;
extern volatile uint8_t quitAll;
extern uint8_t* kbdFlags;

}  // namespace zirk
