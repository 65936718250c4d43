// Commands a console session sends and the results it gets back. Data shapes only: nothing in this
// system builds, reads or serializes them yet.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/core/anchor.h"
#include "corvane/core/snapshot.h"

namespace corvane::core::action {

// The console's permission for a guarded command.
struct GateCredential {
    std::string gate_id;
    std::string nonce;
    std::string signature;
    std::optional<std::string> scope;
};

struct FieldExpect {
    anchor::TargetSpec target;
    std::string field;
    std::optional<std::string> equals;
    std::optional<std::pair<std::string, std::string>> between;
    std::optional<std::string> pattern;
    bool required = false;
};

struct EffectExpect {
    std::string effect;
    anchor::TargetSpec target;
    std::optional<FieldExpect> field;
};

struct ExpectSpec {
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::vector<FieldExpect> fields;
    std::vector<EffectExpect> effects;
    std::uint32_t timeout_ms = 0;
};

// The check cannot see through the implicit moves of the standard containers and JSON values below,
// none of which throws.
struct ActionCommand {  // NOLINT(bugprone-exception-escape)
    std::string session_id;
    std::string command_id;
    std::string kind;
    std::optional<anchor::TargetSpec> target;
    std::optional<snapshot::Anchors> anchors;
    nlohmann::json params;
    ExpectSpec expect;
    std::optional<GateCredential> gate;
    std::uint64_t seq = 0;
    bool destructive = false;
};

struct WritePlan {
    std::vector<anchor::TargetSpec> targets;
    std::optional<anchor::TargetSpec> submit;
    std::optional<std::vector<std::string>> order;
};

struct ActionResult {
    std::string command_id;
    std::optional<std::string> error_code;
    std::optional<std::string> message;
    std::optional<std::string> snapshot_ref;
    nlohmann::json output;
    std::uint64_t seq = 0;
    bool ok = false;
};

}  // namespace corvane::core::action
