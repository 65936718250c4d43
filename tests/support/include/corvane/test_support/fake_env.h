// Variables from a fixed table, for code that reads them through a shell::Environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/env.h"

namespace corvane::test_support {

inline shell::Environment fake_env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto found = vars.find(std::string(name));
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace corvane::test_support
