#include "corvane/shell/runtime/status.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "corvane/core/text.h"
#include "corvane/shell/json_text.h"

namespace corvane::shell::runtime {

namespace {

// Appends a text as a JSON string. A text of printable ASCII without quote or backslash needs no
// escaping and is copied as it is; any other goes through the JSON writer, so both give the bytes
// the JSON writer gives.
void append_value(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += compact_json(std::string(text));
    }
}

void append_value(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void append_value(std::string& out, std::int64_t value) {
    core::text::append_decimal(out, value);
}

template <typename T>
void append_value(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_value(out, *value);
    } else {
        out += "null";
    }
}

template <typename T>
nlohmann::json json_value(const T& value) {
    return nlohmann::json(value);
}

template <typename T>
nlohmann::json json_value(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The seven fields of a record in declaration order, each with its key, its text writer and its
// JSON value: the one place both forms take their fields from.
struct Field {
    std::string_view key;
    void (*append)(std::string& out, const StatusView& status);
    nlohmann::json (*value)(const StatusView& status);
};

// The Field of the member `Member`, under `key`.
template <auto Member>
constexpr Field field(std::string_view key) {
    return {key, [](std::string& out, const StatusView& s) { append_value(out, s.*Member); },
            [](const StatusView& s) { return json_value(s.*Member); }};
}

constexpr std::array<Field, 7> kFields = {{
    field<&StatusView::version>("version"),
    field<&StatusView::paired>("paired"),
    field<&StatusView::link_id>("link_id"),
    field<&StatusView::pending_code>("pending_code"),
    field<&StatusView::pending_expires_at>("pending_expires_at"),
    field<&StatusView::session_active>("session_active"),
    field<&StatusView::update_verdict>("update_verdict"),
}};

using Order = std::array<std::size_t, kFields.size()>;

constexpr Order kDeclared = {0, 1, 2, 3, 4, 5, 6};

// The fields by key in ascending byte order, as a JSON object value writes them.
constexpr Order kSorted = [] {
    Order order = kDeclared;
    std::sort(order.begin(), order.end(),
              [](std::size_t a, std::size_t b) { return kFields[a].key < kFields[b].key; });
    return order;
}();

void append_object(std::string& out, const StatusView& status, const Order& order) {
    out += '{';
    for (std::size_t n = 0; n < order.size(); ++n) {
        const Field& field = kFields[order[n]];
        if (n > 0) {
            out += ',';
        }
        out += '"';
        out += field.key;  // the keys are plain ASCII
        out += "\":";
        field.append(out, status);
    }
    out += '}';
}

}  // namespace

std::string StatusView::to_json() const {
    std::string text;
    append_object(text, *this, kDeclared);
    return text;
}

void StatusView::append_sorted_json(std::string& out) const {
    append_object(out, *this, kSorted);
}

nlohmann::json StatusView::to_json_value() const {
    nlohmann::json object = nlohmann::json::object();
    for (const Field& field : kFields) {
        object[std::string(field.key)] = field.value(*this);
    }
    return object;
}

std::string verdict_code(const std::optional<core::update::UpdateVerdict>& verdict) {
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
                static_assert(std::is_same_v<V, UpdateVerdict::Ahead>);
                return "ahead";
            }
        },
        verdict->value);
}

namespace {

// Writes the record of a locked state over `out`, from the driver's display view `pairing`.
// Copy-assignment keeps the room the strings of `out` already have.
void fill_status(const web::WebState& locked, const web::PairingView& pairing, StatusView& out) {
    out.version = locked.version;
    out.paired = pairing.paired;
    out.link_id = pairing.link_id;
    out.pending_code = pairing.pending_code;
    out.pending_expires_at = pairing.pending_expires_at;
    out.session_active = locked.session_active;
    out.update_verdict = verdict_code(locked.update.last_verdict);
}

}  // namespace

StatusView status_view_of(const web::WebState& locked) {
    web::PairingView pairing;
    locked.pairing->display_view(pairing);
    StatusView status;
    fill_status(locked, pairing, status);
    return status;
}

void status_view_of(const web::WebState& locked, StatusView& out, web::PairingView& pairing) {
    locked.pairing->display_view(pairing);
    fill_status(locked, pairing, out);
}

}  // namespace corvane::shell::runtime
