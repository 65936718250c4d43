// Reading the process environment, injectable so that the rules built on it can be tested without
// touching the real environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

// Gives the raw bytes of a variable, or nothing when it is not present.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv). Reads only; safe as long as nobody changes the environment
// concurrently (this program never does).
Environment process_environment();

// A variable counts as set only when it is present and its value is valid UTF-8; an empty value
// counts as set. Gives the value when set, nothing otherwise.
std::optional<std::string> env_text(const Environment& env, std::string_view name);

}  // namespace corvane::shell
