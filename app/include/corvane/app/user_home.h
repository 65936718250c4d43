// The user's own home folder, where the per-user start-at-login entries live (not the runtime's
// home directory).
#pragma once

#include <filesystem>

#include "corvane/shell/env.h"

namespace corvane::app {

// $HOME when set and absolute, else the password database; empty when neither knows it.
std::filesystem::path user_home(const shell::Environment& env);

}  // namespace corvane::app
