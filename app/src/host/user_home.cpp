#include "corvane/app/user_home.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corvane::app {

std::filesystem::path user_home(const shell::Environment& env) {
    if (auto home = shell::env_text(env, "HOME");
        home && std::filesystem::path(*home).is_absolute()) {
        return *home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace corvane::app
