// The services include nothing of the program that calls them.
#include "driver/errors.h"
