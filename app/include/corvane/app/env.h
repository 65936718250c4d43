// Environment access for the host's rules, injectable so tests never touch the process environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

// Returns the raw bytes of a variable, or nullopt when it is not present. Must be safe to call from
// the thread that calls the rule it is handed to.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv). Only read, never written.
EnvLookup process_env();

// A variable counts as set only when it is present and its value is valid UTF-8; an empty value
// counts as set. Returns the value when set, nullopt otherwise.
std::optional<std::string> env_text(const EnvLookup& env, std::string_view name);

}  // namespace corvane::app
