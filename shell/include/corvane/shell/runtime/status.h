// The operations on the shared state that both front ends use: the status record, StatusView, and
// the four locked operations (read the status, begin pairing, unbind, end the session). The HTTP
// router and the page commands call these and nothing else to act on the state; neither logs here
// (the page commands log their actions themselves, the HTTP API logs nothing).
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
