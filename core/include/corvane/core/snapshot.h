// Anchors: how a user-interface element is found again. A data shape only; nothing in this system
// builds, reads or serializes it yet.
#pragma once

#include <optional>
#include <string>

namespace corvane::core::snapshot {

// An element as the platform's accessibility tree names it.
struct AccessibilityAnchor {
    std::optional<std::string> automation_id;
    std::string name;
    std::string control_type;
};

// An element of a web document.
struct DomAnchor {
    std::string selector;
    std::optional<std::string> frame;
};

struct Anchors {
    std::optional<AccessibilityAnchor> accessibility;
    std::optional<DomAnchor> dom;
    std::optional<std::string> visible_text;
};

}  // namespace corvane::core::snapshot
