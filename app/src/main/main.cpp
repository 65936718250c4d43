// The corvane program's entry: CORVANE_HEADLESS exactly "1" runs the local HTTP API alone; anything
// else (unset, not valid UTF-8, "true", " 1", empty...) runs the desktop program.
#include <cstdio>
#include <cstdlib>

#include "corvane/app/package_info.h"
#include "corvane/core/file_system.h"
#include "corvane/shell/env.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/runtime/config.h"
#include "corvane/shell/runtime/headless.h"
#include "desktop_module.h"
#include "process_start.h"

int main(int argc, char** argv) {
    corvane::app::prepare_process();
    namespace shell = corvane::shell;
    const auto headless = shell::env_text(shell::process_environment(), "CORVANE_HEADLESS");
    if (headless && *headless == "1") {
        const auto home =
            corvane::core::files::use_home(shell::runtime::home_dir(shell::process_environment()));
        if (!home) {
            std::fprintf(stderr, "error while running Corvane: %s\n", home.error().c_str());
            return 1;
        }
        try {
            shell::runtime::run_headless(
                shell::runtime::assemble(corvane::app::kVersion, shell::posix_env()));
        } catch (const shell::ThreadEnded&) {
            // The main thread met a poisoned lock; its message is already on standard error. The
            // worker threads are still running, so leave without running static destructors.
            std::_Exit(101);
        }
    }
    return corvane::app::run_desktop(argc, argv);
}
