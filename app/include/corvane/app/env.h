// Environment access for the host's rules, injectable so tests never touch the process
// environment. The host reads the environment by the runtime's rules (shell/env.h): a variable
// counts as set only when it is present and valid UTF-8; an empty value counts as set.
#pragma once

#include "corvane/shell/env.h"

namespace corvane::app {

// Gives the raw bytes of a variable, or nothing when it is not present.
using EnvLookup = shell::Environment;

// The process environment (getenv); only read, never written.
inline EnvLookup process_env() {
    return shell::process_environment();
}

using shell::env_text;

}  // namespace corvane::app
