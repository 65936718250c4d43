// Start at login on Linux and other XDG desktops: the autostart entry.
#include <system_error>

#include "corvane/app/autostart.h"
#include "corvane/app/user_home.h"

namespace corvane::app {

std::unique_ptr<AutostartService> make_autostart_service(const shell::Environment& env) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) program.clear();  // enable() then reports the unknown program path
    return std::make_unique<EntryFileAutostart>(
        xdg_autostart_path(xdg_autostart_dir(env, user_home(env))), std::move(program),
        xdg_autostart_entry);
}

}  // namespace corvane::app
