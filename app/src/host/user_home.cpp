/*
 * Finds the user's home: HOME if it is absolute, else the account home of the effective uid if it
 * starts with '/', else an empty path.
 */
#include "corvane/app/user_home.h"

#include <unistd.h>

#include "corvane/core/posix.h"

namespace corvane::app {

std::filesystem::path user_home(const shell::Environment& env) {
    if (auto home = shell::env_text(env, "HOME");
        home && std::filesystem::path(*home).is_absolute()) {
        return *home;
    }
    if (auto account = core::posix::account_of(::geteuid());
        account && account->home.starts_with('/')) {
        return account->home;
    }
    return {};
}

}  // namespace corvane::app
