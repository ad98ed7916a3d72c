/*
 * Defines the driver's shared globals with their values before startup.
 */
#include "driver/driver_state.h"

namespace zirk {

Module* currentModule = nullptr;
char moduleName[128] = {};
int32_t selectedChannel = 0;
volatile uint8_t quitAll = 0;
uint8_t* kbdFlags = nullptr;

}  // namespace zirk
