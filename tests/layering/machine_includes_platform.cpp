// The emulated PC includes nothing of the services above it.
#include "platform/ports.h"
