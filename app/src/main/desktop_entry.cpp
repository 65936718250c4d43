/*
 * Refuses to run the desktop program: prints that only the headless mode works, and returns exit
 * status 2.
 */
#include "desktop_entry.h"

#include <cstdio>

namespace corvane::app {

int run_desktop(int, char**) {
    std::fputs("corvane: this build runs only with CORVANE_HEADLESS=1 (the desktop program is not "
               "available)\n",
               stderr);
    return 2;
}

}  // namespace corvane::app
