/*
 * Carries out the local actions on the shared web state, holding the web-state lock for each whole
 * action. begin_pairing and unbind build the record only when the driver succeeds, and otherwise
 * return its text. The three-argument status_view writes into storage the caller keeps.
 */
#include "corvane/shell/runtime/operations.h"

#include <utility>

namespace corvane::shell::runtime {

StatusView status_view(Guarded<web::WebState>& web) {
    auto state = web.lock();
    return status_view_of(*state);
}

void status_view(Guarded<web::WebState>& web, StatusView& out, web::PairingView& pairing) {
    auto state = web.lock();
    status_view_of(*state, out, pairing);
}

Expected<StatusView, std::string> begin_pairing(Guarded<web::WebState>& web) {
    auto state = web.lock();
    return state->pairing->begin(state->online).transform([&] { return status_view_of(*state); });
}

Expected<StatusView, std::string> unbind(Guarded<web::WebState>& web) {
    auto state = web.lock();
    return state->pairing->unbind().transform([&] { return status_view_of(*state); });
}

StatusView end_session(Guarded<web::WebState>& web) {
    auto state = web.lock();
    state->session_active = false;
    return status_view_of(*state);
}

}  // namespace corvane::shell::runtime
