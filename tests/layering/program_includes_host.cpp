// The program includes nothing of the host that runs it.
#include "host/options.h"
