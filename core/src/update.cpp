/*
 * Reads an update manifest from JSON and judges a running version against it. from_json fills
 * Manifest through json_record field callbacks, with local readers for the platform map and the
 * optional rollback. parse_version turns strings into three-part versions, and verdict compares
 * the running version with the manifest's minimum and latest. UpdateManager::check wraps verdict:
 * it records whether an update is forced, appends a debug line to check_log and keeps the last
 * verdict.
 */
#include "corvane/core/update.h"

#include <charconv>

#include "corvane/core/json_record.h"
#include "corvane/core/text.h"

namespace corvane::core::update {

namespace jr = json_record;

namespace {

// Accepts one optional '+' and then only ASCII digits, leading zeros included: "+07" gives 7,
// while "", "+", "-1" and "1a" give nothing.
std::optional<std::uint64_t> parse_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;  // above 2^64-1
    return value;
}

// Quotes text for debug output, escaping only the double quote, the backslash and white space
// other than a plain space. Invalid bytes and every other character are copied as they are.
std::string quoted_debug(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const core::text::Decoded d = core::text::decode(text, pos);
        const char32_t c = d.code_point;
        if (!d.valid || c == ' ' || !(core::text::is_white_space(c) || c == '"' || c == '\\')) {
            out.append(text.substr(pos, d.length));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            std::string digits;
            for (char32_t v = c; v != 0; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
            out += "\\u{" + digits + "}";
        }
        pos += d.length;
    }
    out += '"';
    return out;
}

Expected<PlatformEntry, jr::Error> read_platform_entry(jr::Value value) {
    PlatformEntry entry;
    const jr::Field fields[] = {
        {"url", true, jr::into(entry.url)},
        {"signature", false, jr::into(entry.signature)},
    };
    if (auto read = jr::read_record(value, "PlatformEntry", fields, 1); !read) {
        return unexpected(std::move(read).error());
    }
    return entry;
}

// Any JSON kind other than object is refused with its kind name; each member must be a valid
// PlatformEntry or the whole map fails.
Expected<Platforms, jr::Error> read_platforms(jr::Value value) {
    if (value.kind() != jr::Kind::Object) {
        return unexpected("expected object, got " + std::string(jr::kind_name(value.kind())));
    }
    Platforms platforms;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto entry = read_platform_entry(value.at(i));
        if (!entry) return unexpected(std::move(entry).error());
        platforms.insert_or_assign(std::string(value.key_at(i)), std::move(*entry));  // last wins
    }
    return platforms;
}

// The callback captures target by reference and assigns it only when the whole map reads, so
// target must outlive the field table that holds the callback.
std::function<jr::Status(jr::Value)> into(Platforms& target) {
    return [&target](jr::Value value) -> jr::Status {
        return read_platforms(value).transform(
            [&target](Platforms platforms) { target = std::move(platforms); });
    };
}

Expected<Rollback, jr::Error> read_rollback(jr::Value value) {
    Rollback rollback;
    const jr::Field fields[] = {
        {"version", true, jr::into(rollback.version)},
        {"platforms", true, into(rollback.platforms)},
    };
    if (auto read = jr::read_record(value, "Rollback", fields, 2); !read) {
        return unexpected(std::move(read).error());
    }
    return rollback;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    std::string_view rest = core::text::trim_white_space(text);
    std::uint64_t parts[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        if ((dot == std::string_view::npos) != (i == 2)) return std::nullopt;  // two or four parts
        const auto value = parse_part(rest.substr(0, dot));
        if (!value) return std::nullopt;
        parts[i] = *value;
        // Dropping dot + 1 skips the part and its dot; on the last part nothing is dropped since
        // no dot was found.
        if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

Expected<Manifest, std::string> Manifest::from_json(std::string_view text) {
    auto document = jr::parse(text);
    if (!document) return unexpected(std::move(document).error());

    Manifest manifest;
    const jr::Field fields[] = {
        {"version", true, jr::into(manifest.version)},
        {"notes", false, jr::into(manifest.notes)},
        {"pub_date", false, jr::into(manifest.pub_date)},
        {"min_supported_version", true, jr::into(manifest.min_supported_version)},
        {"platforms", true, into(manifest.platforms)},
        {"rollback", false,
         [&manifest](jr::Value value) -> jr::Status {
             // A null rollback is accepted and leaves manifest.rollback empty.
             if (value.is_null()) return {};
             return read_rollback(value).transform(
                 [&manifest](Rollback rollback) { manifest.rollback = std::move(rollback); });
         }},
    };
    if (auto read = jr::read_record(document->root(), "Manifest", fields, 5); !read) {
        return unexpected(std::move(read).error());
    }
    return manifest;
}

std::optional<UpdateVerdict> verdict(std::string_view current, const Manifest& manifest) {
    // If any of the three strings does not parse, no verdict is given, rather than an error.
    const auto running = parse_version(current);
    if (!running) return std::nullopt;
    const auto latest = parse_version(manifest.version);
    if (!latest) return std::nullopt;
    const auto minimum = parse_version(manifest.min_supported_version);
    if (!minimum) return std::nullopt;

    // The minimum is tested first: a manifest whose latest lies below its own minimum still forces.
    if (*running < *minimum) return UpdateVerdict::Forced{manifest.version};
    // Example: running 1.2.0 with minimum 1.0.0 and latest 1.5.0 is Available{"1.5.0"}, and
    // running 2.0.0 is Ahead. The target is manifest.version as written, not its parsed form.
    if (*running < *latest) return UpdateVerdict::Available{manifest.version};
    if (*running == *latest) return UpdateVerdict::UpToDate{};
    return UpdateVerdict::Ahead{};
}

// Gives text such as Forced { to: "2.0.0" }; the optional overload wraps it as Some(...) or gives
// None.
std::string debug_text(const UpdateVerdict& verdict) {
    struct Visitor {
        std::string operator()(const UpdateVerdict::Forced& v) const {
            return "Forced { to: " + quoted_debug(v.to) + " }";
        }
        std::string operator()(const UpdateVerdict::Available& v) const {
            return "Available { to: " + quoted_debug(v.to) + " }";
        }
        std::string operator()(const UpdateVerdict::UpToDate&) const { return "UpToDate"; }
        std::string operator()(const UpdateVerdict::Ahead&) const { return "Ahead"; }
    };
    return std::visit(Visitor{}, verdict.value);
}

std::string debug_text(const std::optional<UpdateVerdict>& verdict) {
    return verdict ? "Some(" + debug_text(*verdict) + ")" : "None";
}

UpdateManager::UpdateManager(std::string current_version, std::string platform)
    : current_version(std::move(current_version)), platform(std::move(platform)) {}

std::optional<UpdateVerdict> UpdateManager::check(const Manifest& manifest) {
    std::optional<UpdateVerdict> judged = verdict(current_version, manifest);
    // An unparsable version clears last_verdict but leaves update_forced and check_log as they
    // were.
    if (!judged) {
        last_verdict.reset();
        return std::nullopt;
    }
    // update_forced follows the latest judged verdict, so a later non-forced result clears it.
    update_forced = std::holds_alternative<UpdateVerdict::Forced>(judged->value);
    // Each judged check appends one line, e.g. update_check:Available { to: "1.5.0" }.
    check_log.push_back("update_check:" + debug_text(*judged));
    last_verdict = judged;
    return judged;
}

}  // namespace corvane::core::update
