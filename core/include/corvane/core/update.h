// The release manifest and the update verdict: the running version judged against the manifest's
// latest and minimum supported versions.
//
// Pure values and pure functions: nothing here does input or output, starts a thread or takes a
// lock. The runtime reads latest.json and holds its own mutex around the one UpdateManager.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/core/expected.h"

namespace corvane::core::update {

// A version triple; compares major, then minor, then patch, as unsigned numbers.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// Trims Unicode White_Space at both ends, then needs exactly three full-stop separated parts, each
// an optional single "+" and one or more ASCII digits with a value of at most 2^64-1 (leading zeros
// allowed). Anything else, white space inside included, gives nothing.
std::optional<Version> parse_version(std::string_view text);

struct PlatformEntry {
    std::string url;
    std::optional<std::string> signature;

    friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

// Platform key to entry, in byte order of the keys.
using Platforms = std::map<std::string, PlatformEntry>;

struct Rollback {
    std::string version;
    Platforms platforms;

    friend bool operator==(const Rollback&, const Rollback&) = default;
};

struct Manifest {
    std::string version;
    std::string notes;     // absent in the file: empty
    std::string pub_date;  // absent in the file: empty
    std::string min_supported_version;
    Platforms platforms;
    std::optional<Rollback> rollback;

    // Reads latest.json's text by the record rules of json_record.h: "version",
    // "min_supported_version" (strings) and "platforms" (an object of platform entries) required;
    // "notes" and "pub_date" optional strings; "rollback" absent, null or a rollback record; array
    // forms of 5..6 (manifest), 1..2 (platform entry) and 2 (rollback) elements. Fails as a whole;
    // the failure text is for diagnosis only.
    static Expected<Manifest, std::string> from_json(std::string_view text);

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct UpdateVerdict {
    struct Forced {
        std::string to;  // the manifest's version text exactly as given (not trimmed)
        friend bool operator==(const Forced&, const Forced&) = default;
    };
    struct Available {
        std::string to;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct Ahead {
        friend bool operator==(const Ahead&, const Ahead&) = default;
    };

    UpdateVerdict(Forced v) : value(std::move(v)) {}     // NOLINT: implicit, as a variant
    UpdateVerdict(Available v) : value(std::move(v)) {}  // NOLINT
    UpdateVerdict(UpToDate v) : value(v) {}              // NOLINT
    UpdateVerdict(Ahead v) : value(v) {}                 // NOLINT

    friend bool operator==(const UpdateVerdict&, const UpdateVerdict&) = default;

    std::variant<Forced, Available, UpToDate, Ahead> value;
};

// Nothing when any of the three version texts does not parse. Otherwise Forced when current is
// below the minimum (tested first), else Available when below the latest, else UpToDate when equal,
// else Ahead.
std::optional<UpdateVerdict> verdict(std::string_view current, const Manifest& manifest);

// "UpToDate", "Ahead", or e.g. `Available { to: "1.2.3" }`; inside the quotes tab, line feed and
// carriage return are written as \t, \n, \r and other white space as \u{hex}.
std::string debug_text(const UpdateVerdict& verdict);
// "None", or "Some(" + debug_text + ")".
std::string debug_text(const std::optional<UpdateVerdict>& verdict);

// The checker. Plain value without a lock; the runtime reads last_verdict directly under its mutex.
class UpdateManager {
  public:
    UpdateManager(std::string current_version, std::string platform);

    // Records and returns the verdict for the manifest. Without a verdict: last_verdict becomes
    // absent, update_forced and check_log stay. With one: update_forced follows it, check_log gains
    // "update_check:" + debug_text, last_verdict is replaced.
    std::optional<UpdateVerdict> check(const Manifest& manifest);

    std::string current_version;
    std::string platform;
    std::optional<UpdateVerdict> last_verdict;
    std::vector<std::string> check_log;  // oldest first; only grows
    bool update_forced = false;
};

}  // namespace corvane::core::update
