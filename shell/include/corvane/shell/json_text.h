// Compact JSON text as this program writes it: no white space, standard escaping, non-ASCII kept.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::shell {

// Never throws: a byte sequence that is not valid UTF-8 (which the program's own texts never hold)
// is written as U+FFFD rather than failing the reply it belongs to.
inline std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane::shell
