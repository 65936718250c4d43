// Start at login on macOS: the per-user launch agent.
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>

#include "corvane/app/autostart.h"
#include "corvane/app/user_home.h"

namespace corvane::app {

std::unique_ptr<AutostartService> make_autostart_service(const shell::Environment& env) {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string program(size, '\0');
    if (_NSGetExecutablePath(program.data(), &size) == 0) {
        program.resize(program.find('\0'));
    } else {
        program.clear();  // enable() then reports the unknown program path
    }
    return std::make_unique<EntryFileAutostart>(launch_agent_path(user_home(env)),
                                                std::move(program), launch_agent_plist);
}

}  // namespace corvane::app
