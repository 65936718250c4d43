// The status record that both front ends show, StatusView, with its three text forms, and the
// record of a locked state (status_view_of). The operations that act on the state and give this
// record are in operations.h.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/core/update.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

// The status record; it owns all of its fields.
struct StatusView {
    std::string version;
    bool paired = false;
    std::optional<std::string> link_id;
    std::optional<std::string> pending_code;
    std::optional<std::int64_t> pending_expires_at;
    bool session_active = false;
    std::string update_verdict;  // one of the five wire codes of verdict_code

    // Compact JSON, keys in declaration order (the page commands' reply). Absent values are null.
    std::string to_json() const;
    // The same seven entries as a JSON object value, whose keys are in ascending byte order.
    nlohmann::json to_json_value() const;
    // The compact text of to_json_value, appended to `out` without building the value: the HTTP
    // status replies write this. All three forms come from one list of the fields.
    void append_sorted_json(std::string& out) const;

    friend bool operator==(const StatusView&, const StatusView&) = default;
};

// "not_checked" (none), "forced", "available", "up_to_date", "ahead".
std::string verdict_code(const std::optional<core::update::UpdateVerdict>& verdict);

// The record of a state whose lock the caller holds. Takes no lock, changes nothing, never fails.
StatusView status_view_of(const web::WebState& locked);
// The same record written over `out`, reusing the room of its strings and of `pairing` (the
// driver's display view it is made from): no allocation once both have held a record of the same
// shape.
void status_view_of(const web::WebState& locked, StatusView& out, web::PairingView& pairing);

}  // namespace corvane::shell::runtime
