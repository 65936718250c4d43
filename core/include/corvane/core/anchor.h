// The target of a command: anchors plus where to look for them. A data shape only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/core/snapshot.h"

namespace corvane::core::anchor {

struct TargetSpec {
    snapshot::Anchors anchors;
    std::optional<std::string> window_title;
    std::optional<std::string> process_name;
    std::uint32_t match_index = 0;  // which of several matches
};

}  // namespace corvane::core::anchor
