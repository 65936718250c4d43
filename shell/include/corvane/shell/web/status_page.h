// The status page the local HTTP API serves at "/": a small HTML page with the status and three
// buttons that post the local actions.
#pragma once

#include <string>

#include "corvane/shell/runtime/status.h"

namespace corvane::shell::web {

// The page's template filled from a status record. The texts are put in as they are.
std::string status_page(const runtime::StatusView& status);

}  // namespace corvane::shell::web
