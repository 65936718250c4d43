/*
 * Builds a StatusView record from the web state and renders it as JSON text or as a JSON value.
 * entries lists the seven pairs once, so both forms carry the same keys and values. status_view_of
 * expects the caller to hold the lock. Each operation takes the lock, acts, and builds the record
 * before releasing it.
 */
#include "corvane/shell/operations/status.h"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "json_text.h"

namespace corvane::shell::runtime {

namespace {

// An empty optional becomes JSON null; an engaged one becomes its value.
nlohmann::json optional_value(const auto& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The seven entries of a record, key and value, in declaration order: the one place both text
// forms take their fields from.
std::array<std::pair<std::string_view, nlohmann::json>, 7> entries(const StatusView& status) {
    return {{
        {"version", status.version},
        {"paired", status.paired},
        {"link_id", optional_value(status.link_id)},
        {"pending_code", optional_value(status.pending_code)},
        {"pending_expires_at", optional_value(status.pending_expires_at)},
        {"session_active", status.session_active},
        {"update_verdict", status.update_verdict},
    }};
}

}  // namespace

std::string StatusView::to_json() const {
    std::string text = "{";
    for (const auto& [key, value] : entries(*this)) {
        // A size above 1 means a pair already follows the opening brace, so a comma goes in front
        // of this one.
        if (text.size() > 1) {
            text += ',';
        }
        text += compact_json(std::string(key));
        text += ':';
        text += compact_json(value);
    }
    text += '}';
    return text;
}

nlohmann::json StatusView::to_json_value() const {
    nlohmann::json value = nlohmann::json::object();
    for (auto& [key, entry] : entries(*this)) {
        // A nlohmann::json object keeps its keys sorted, so this value's key order can differ from
        // the declaration order that to_json writes.
        value[std::string(key)] = std::move(entry);
    }
    return value;
}

std::string verdict_code(const std::optional<core::update::UpdateVerdict>& verdict) {
    // An empty optional reads as "not_checked"; otherwise each alternative maps to one fixed code.
    if (!verdict) {
        return "not_checked";
    }
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            using core::update::UpdateVerdict;
            if constexpr (std::is_same_v<V, UpdateVerdict::Forced>) {
                return "forced";
            } else if constexpr (std::is_same_v<V, UpdateVerdict::Available>) {
                return "available";
            } else if constexpr (std::is_same_v<V, UpdateVerdict::UpToDate>) {
                return "up_to_date";
            } else {
                // A new verdict alternative fails to compile here instead of silently reading as
                // "ahead".
                static_assert(std::is_same_v<V, UpdateVerdict::Ahead>);
                return "ahead";
            }
        },
        verdict->value);
}

StatusView status_view_of(const web::WebState& locked) {
    web::PairingView view = locked.pairing->view();
    StatusView status;
    status.version = locked.version;
    status.paired = view.paired;
    status.link_id = std::move(view.link_id);
    status.pending_code = std::move(view.pending_code);
    status.pending_expires_at = view.pending_expires_at;
    status.session_active = locked.session_active;
    status.update_verdict = verdict_code(locked.update.last_verdict);
    return status;
}

StatusView status_view(Guarded<web::WebState>& web) {
    auto state = web.lock();
    return status_view_of(*state);
}

Expected<StatusView, std::string> begin_pairing(Guarded<web::WebState>& web) {
    auto state = web.lock();
    // On refusal the driver's text, such as "Offline", is passed back and no record is built.
    if (auto begun = state->pairing->begin(state->online); !begun) {
        return unexpected(std::move(begun).error());
    }
    return status_view_of(*state);
}

Expected<StatusView, std::string> unbind(Guarded<web::WebState>& web) {
    auto state = web.lock();
    if (auto unbound = state->pairing->unbind(); !unbound) {
        return unexpected(std::move(unbound).error());
    }
    return status_view_of(*state);
}

StatusView end_session(Guarded<web::WebState>& web) {
    auto state = web.lock();
    // Ending a session that is not active changes nothing and still returns the record.
    state->session_active = false;
    return status_view_of(*state);
}

}  // namespace corvane::shell::runtime
