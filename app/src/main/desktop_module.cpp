#include "desktop_module.h"

#include <cstdio>
#include <cstdlib>

#ifdef CORVANE_HAS_DESKTOP
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "corvane/app/identity.h"
#include "corvane/app/single_instance.h"
#include "corvane/core/file_system.h"
#include "corvane/shell/env.h"
#include "corvane/shell/runtime/config.h"
#include "desktop_preflight.h"
#endif

namespace corvane::app {

#ifdef CORVANE_HAS_DESKTOP

namespace {

// The module sits beside the executable in the build tree and in lib/corvane when installed.
std::filesystem::path find_module() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return CORVANE_DESKTOP_MODULE;
    const auto dir = exe.parent_path();
    for (const auto& candidate :
         {dir / CORVANE_DESKTOP_MODULE, dir / CORVANE_DESKTOP_LIBDIR / CORVANE_DESKTOP_MODULE}) {
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return dir / CORVANE_DESKTOP_LIBDIR / CORVANE_DESKTOP_MODULE;
}

PreflightOptions preflight_options() {
    PreflightOptions options;
    options.root = ::geteuid() == 0;
#ifdef CORVANE_QT_PLATFORMS_DIR
    options.platform_plugin_dirs.emplace_back(CORVANE_QT_PLATFORMS_DIR);
    // Qt looks beside the executable too.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) options.platform_plugin_dirs.push_back(exe.parent_path() / "platforms");
#endif
    return options;
}

}  // namespace

int run_desktop(int argc, char** argv) {
    // A second launch only tells the running instance and leaves: check for one before loading
    // Qt, so that it costs milliseconds. The module runs the whole guard again (under its lock)
    // when nobody answered here.
    {
        SingleInstance probe(kIdentifier);
        if (probe.notify_running(InstanceMessage{current_directory(),
                                                 std::vector<std::string>(argv, argv + argc)})) {
            return 0;
        }
    }

    // No display that answers, or root with the engine's sandbox on: say so before Qt or the
    // engine would, and before the module takes the guard.
    const Preflight preflight =
        check_desktop_session(shell::process_environment(), preflight_options());
    if (preflight.refusal) {
        std::fprintf(stderr, "error while running Corvane: %s\n", preflight.refusal->c_str());
        return 1;
    }
    if (preflight.use_x11) ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    // A home that another user owns or can write is refused before the desktop module loads; the
    // module's own assembly opens it again for its copy of the file system.
    if (const auto home =
            core::files::use_home(shell::runtime::home_dir(shell::process_environment()));
        !home) {
        std::fprintf(stderr, "error while running Corvane: %s\n", home.error().c_str());
        return 1;
    }

    // Qt is loaded only here, so the headless mode never pays for it.
    const std::string module = find_module().string();
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "error while running Corvane: cannot load the desktop module: %s\n",
                     dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "corvane_desktop_main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "error while running Corvane: %s\n", dlerror());
        return 1;
    }
    const int code = entry(argc, argv);
    // The runtime's detached threads are still running: leave without static destructors (and
    // without unloading the module under them).
    std::fflush(nullptr);
    std::_Exit(code);
}

#else

int run_desktop(int, char**) {
    std::fputs("corvane: this build has no desktop program; run it with CORVANE_HEADLESS=1\n",
               stderr);
    return 2;
}

#endif

}  // namespace corvane::app
