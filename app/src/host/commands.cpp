/*
 * Dispatches page commands by name through the kCommands table. invoke_handler finds the entry,
 * answers NotHandled for an unknown name, rejects a command that needs the application state while
 * `context.state` is null, and otherwise runs the body. Each body returns a CommandReply holding a
 * status and JSON text, resolved with a value or rejected with an error string.
 */
#include "corvane/app/commands.h"

#include <algorithm>
#include <array>

#include "corvane/app/app_state.h"
#include "corvane/app/plugin_autostart.h"
#include "corvane/shell/json_text.h"
#include "corvane/shell/log.h"
#include "corvane/shell/runtime/operations.h"
#include "corvane/shell/runtime/status.h"

namespace corvane::app {
namespace {

namespace runtime = shell::runtime;
using Status = CommandReply::Status;

// Reply values are written by compact_json, which never throws: an error text that is not valid
// UTF-8 is written with U+FFFD in place of the bad bytes instead of failing the call.
using shell::compact_json;

CommandReply resolved(const nlohmann::json& value) {
    return {Status::Resolved, compact_json(value)};
}
CommandReply rejected(const std::string& text) {
    return {Status::Rejected, compact_json(text)};
}

// to_json already gives the JSON text, so it is passed on unchanged.
CommandReply status_reply(const runtime::StatusView& view) {
    return {Status::Resolved, view.to_json()};
}

CommandReply status_or_error(const Expected<runtime::StatusView, std::string>& result) {
    if (!result) return rejected(result.error());
    return status_reply(*result);
}

// The line goes to the log under the runtime's home folder, written through the state's
// environment.
void log(const AppState& state, std::string_view line) {
    shell::log::log_line(state.rt.home, line, *state.rt.env);
}

// The rejections of this layer: the call never reaches a command body.
CommandReply state_missing(std::string_view name) {
    return rejected("command " + std::string(name) +
                    " needs the application state, which is not ready");
}
CommandReply argument_missing(std::string_view name, std::string_view key) {
    return rejected("command " + std::string(name) + " missing required argument " +
                    std::string(key));
}
CommandReply argument_not_boolean(std::string_view name, std::string_view key) {
    return rejected("invalid argument " + std::string(key) + " for command " + std::string(name) +
                    ": expected a boolean");
}

const char* text(bool value) {
    return value ? "true" : "false";
}

// ---- The command bodies, as the dispatcher calls them ----

CommandReply get_autostart(const nlohmann::json&, const CommandContext& context) {
    // Needs only the application, so it works before the state is ready.
    auto enabled = PluginAutostart(context.app).is_enabled();
    if (!enabled) return rejected(enabled.error());
    return resolved(*enabled);
}

// Resolves with null after asking the application to exit.
CommandReply exit_app(const nlohmann::json&, const CommandContext& context) {
    context.app.exit(0);
    return resolved(nullptr);
}

CommandReply status(const nlohmann::json&, const CommandContext& context) {
    return status_reply(runtime::status_view(*context.state->rt.web));
}

CommandReply begin_pairing(const nlohmann::json&, const CommandContext& context) {
    log(*context.state, "action pairing_begin");
    return status_or_error(runtime::begin_pairing(*context.state->rt.web));
}

CommandReply unbind(const nlohmann::json&, const CommandContext& context) {
    log(*context.state, "action unbind");
    return status_or_error(runtime::unbind(*context.state->rt.web));
}

CommandReply end_session(const nlohmann::json&, const CommandContext& context) {
    log(*context.state, "action session_end");
    return status_reply(runtime::end_session(*context.state->rt.web));
}

constexpr std::string_view kSetAutostart = "cmd_set_autostart";

// The arguments must be an object with a boolean "on": {} or [] give a missing-argument rejection,
// while {"on":1} gives a not-a-boolean one.
CommandReply set_autostart(const nlohmann::json& args, const CommandContext& context) {
    constexpr std::string_view kOn = "on";
    // find is called only on an object; any other value gets end() so the next test rejects it.
    const auto on = args.is_object() ? args.find(std::string(kOn)) : args.end();
    if (!args.is_object() || on == args.end()) return argument_missing(kSetAutostart, kOn);
    if (!on->is_boolean()) return argument_not_boolean(kSetAutostart, kOn);
    auto now = cmd_set_autostart(context.app, *context.state, on->get<bool>());
    if (!now) return rejected(now.error());
    return resolved(*now);
}

// The seven commands. A command that needs the application state is rejected before its body
// while there is none: the implicit values come before the page's arguments.
struct Command {
    std::string_view name;
    bool needs_state;
    CommandReply (*run)(const nlohmann::json& args, const CommandContext& context);
};

// find_if returns the first entry with a matching name.
constexpr std::array<Command, 7> kCommands = {{
    {"cmd_status", true, status},
    {"cmd_begin_pairing", true, begin_pairing},
    {"cmd_unbind", true, unbind},
    {"cmd_end_session", true, end_session},
    {"cmd_get_autostart", false, get_autostart},
    {kSetAutostart, true, set_autostart},
    {"cmd_exit_app", false, exit_app},
}};

}  // namespace

// The settings stay locked until return, across the autostart change; the log line is written only
// on success, with both the requested and the resulting value.
Expected<bool, std::string> cmd_set_autostart(Application& app, AppState& state, bool on) {
    PluginAutostart control(app);
    auto settings = state.settings.lock();
    auto now = shell::settings::set_autostart(control, *settings, state.rt.home, on,
                                              state.rt.env->files());
    if (now) {
        log(state, std::string("autostart set on=") + text(on) + " now=" + text(*now));
    }
    return now;
}

CommandReply invoke_handler(std::string_view name, const nlohmann::json& args,
                            const CommandContext& context) {
    const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                      [name](const Command& c) { return c.name == name; });
    // An unknown name is not rejected: it yields NotHandled with an empty value.
    if (command == kCommands.end()) return {Status::NotHandled, {}};
    if (command->needs_state && context.state == nullptr) return state_missing(name);
    return command->run(args, context);
}

}  // namespace corvane::app
