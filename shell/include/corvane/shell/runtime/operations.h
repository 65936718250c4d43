// The four locked operations on the shared state that both front ends use: read the status, begin
// pairing, unbind, end the session. The HTTP router and the page commands call these and nothing
// else to act on the state; neither logs here (the page commands log their actions themselves, the
// HTTP API does not).
#pragma once

#include <string>

#include "corvane/core/expected.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/runtime/status.h"
#include "corvane/shell/web/pairing_driver.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

// Each locks the web state (a poisoned lock ends the calling thread with "web state poisoned"),
// acts, builds the record from the same locked state and unlocks, so the record shows the action's
// effect and nothing done after it. Error texts pass through unchanged.
StatusView status_view(Guarded<web::WebState>& web);
// The same record written over `out` (see status_view_of). The status read of the HTTP API keeps
// both from one request to the next.
void status_view(Guarded<web::WebState>& web, StatusView& out, web::PairingView& pairing);
Expected<StatusView, std::string> begin_pairing(Guarded<web::WebState>& web);
Expected<StatusView, std::string> unbind(Guarded<web::WebState>& web);
StatusView end_session(Guarded<web::WebState>& web);

}  // namespace corvane::shell::runtime
