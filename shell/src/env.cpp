#include "corvane/shell/env.h"

#include <cstdlib>

#include "corvane/core/text.h"

namespace corvane::shell {

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

std::optional<std::string> env_text(const Environment& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    if (!value || !core::text::is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace corvane::shell
