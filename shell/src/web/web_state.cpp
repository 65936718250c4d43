/*
 * Wraps web state for sharing across threads under a poisonable lock, and supplies the mirror's
 * starting JSON.
 */
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::web {

SharedWebState share(WebState state) {
    return std::make_shared<Guarded<WebState>>(std::move(state), std::string(kWebStatePoisoned));
}

nlohmann::json initial_mirror() {
    return nlohmann::json{{"systems", nlohmann::json::array()}};
}

}  // namespace corvane::shell::web
