// The program reaches the emulated PC only through the platform.
#include "machine/machine.h"
