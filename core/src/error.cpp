/*
 * Maps each error kind to its name and optional code through a table indexed by the enum's value,
 * and builds two texts from them. The debug text is the kind's name, and for ContractVersion it
 * also lists the supported versions. The display text puts the code and a colon in front of the
 * debug text when the kind has a code. The stream operator writes the display text.
 */
#include "corvane/core/error.h"

#include <ostream>

namespace corvane::core::error {
namespace {

struct KindInfo {
    std::string_view name;
    std::string_view code;  // empty for kinds without a code
};

// Indexed by the numeric value of KvrErrorKind, so the rows must stay in the enum's order.
constexpr KindInfo kKinds[] = {
    {"ContractVersion", "KVR-CONTRACT-VERSION"},
    {"BindingMismatch", "KVR-BINDING-MISMATCH"},
    {"PairingThrottled", "KVR-PAIRING-THROTTLED"},
    {"LinkNotPaired", "KVR-LINK-NOT-PAIRED"},
    {"LinkOffline", "KVR-LINK-OFFLINE"},
    {"LinkRevoked", "KVR-LINK-REVOKED"},
    {"KillActive", "KVR-KILL-ACTIVE"},
    {"PairingInvalidCode", ""},
    {"PairingExpired", ""},
    {"PairingNotFound", ""},
    {"Offline", ""},
    {"SequenceGapTimeout", ""},
    {"MalformedMessage", ""},
};

const KindInfo& info(KvrErrorKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

KvrError KvrError::contract_version(std::vector<std::uint32_t> supported) {
    KvrError error(KvrErrorKind::ContractVersion);
    error.supported_ = std::move(supported);
    return error;
}

std::string_view kind_name(KvrErrorKind kind) {
    return info(kind).name;
}

std::string debug_text(const KvrError& error) {
    std::string text(kind_name(error.kind()));
    if (error.kind() == KvrErrorKind::ContractVersion) {
        // For example, supported {1, 2} gives "ContractVersion { supported: [1, 2] }".
        text += " { supported: [";
        for (std::size_t i = 0; i < error.supported().size(); ++i) {
            if (i > 0) text += ", ";
            text += std::to_string(error.supported()[i]);
        }
        text += "] }";
    }
    return text;
}

std::string display_text(const KvrError& error) {
    std::string_view code = info(error.kind()).code;
    if (code.empty()) return debug_text(error);
    std::string text(code);
    text += ": ";
    text += debug_text(error);
    return text;
}

std::ostream& operator<<(std::ostream& out, const KvrError& error) {
    // Unformatted write: a width or fill the caller set must not pad the text.
    const std::ostream::sentry sentry(out);
    if (sentry) {
        const std::string text = display_text(error);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // Resets the width as formatted output does, so a width set by the caller does not carry over
    // to the next write.
    out.width(0);
    return out;
}

}  // namespace corvane::core::error
