/*
 * Passes the command line to RunZirk and returns its exit status.
 */
#include "host/launcher.h"

int main(int argc, char** argv) {
    return host::RunZirk(argc, argv);
}
