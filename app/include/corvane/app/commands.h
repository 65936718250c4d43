// The seven page commands and their dispatcher. The bridge adapter hands every page call to
// invoke_handler and sends the reply back to the page.
//
// Thread: the event-loop thread, one call at a time (the same thread as start-up and the tray).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/core/expected.h"

namespace corvane::app {

class Application;
struct AppState;

// What a command body may ask for besides the page's arguments. `state` is null until start-up has
// stored it; `app` outlives every call.
struct CommandContext {
    AppState* state = nullptr;
    Application& app;
};

// The reply travels as compact JSON text, the form the bridge sends on: a status is the text of
// StatusView::to_json as it is (keys in declaration order), never parsed and written again.
struct CommandReply {
    enum class Status {
        NotHandled,  // the name is none of the seven: the caller rejects with its own text
        Resolved,    // `text` is the command's result
        Rejected,    // `text` is the rejection: a JSON string with the error text
    };
    Status status = Status::NotHandled;
    std::string text;
};

// Dispatches `name` (exact, case-sensitive) with the page's `args` (an object, or null when the
// page passed none). A known name whose implicit values or arguments cannot be supplied (no
// AppState yet; `on` missing or not a JSON boolean) is Rejected with a text of this layer before
// any body runs: nothing is logged and nothing changes.
CommandReply invoke_handler(std::string_view name, const nlohmann::json& args,
                            const CommandContext& context);

// The body of the command of the same name: switches start at login through a PluginAutostart
// with the settings lock held, logs "autostart set on={} now={}" after success (lock still held)
// and gives the state re-read after the change, or the error text (then nothing is logged).
Expected<bool, std::string> cmd_set_autostart(Application& app, AppState& state, bool on);

}  // namespace corvane::app
