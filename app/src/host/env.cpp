/*
 * process_env reads names from the process environment; env_text also discards values that are not
 * valid UTF-8, so such a value looks the same as an unset one.
 */
#include "corvane/app/env.h"

#include <cstdlib>

#include "utf8.h"

namespace corvane::app {

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        // An unset variable gives nullopt, while a variable set to nothing gives an empty string.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::optional<std::string> env_text(const EnvLookup& env, std::string_view name) {
    auto value = env(name);
    if (!value || !utf8::is_valid(*value)) return std::nullopt;
    return value;
}

}  // namespace corvane::app
