// The register numbers include nothing of the emulated PC.
#include "machine/clock.h"
