// The desktop program's entry, reached when CORVANE_HEADLESS does not select the headless mode.
#pragma once

namespace corvane::app {

// Runs the desktop program and returns the process's exit status.
int run_desktop(int argc, char** argv);

}  // namespace corvane::app
