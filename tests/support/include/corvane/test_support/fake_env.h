// An environment made of a fixed table, for code that looks variables up through a function
// (the shell's Environment and the desktop host's EnvLookup are both this function type).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::test_support {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

inline EnvironmentLookup fake_env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto found = vars.find(std::string(name));
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace corvane::test_support
