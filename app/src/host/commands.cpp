#include "corvane/app/commands.h"

#include <algorithm>
#include <array>

#include "corvane/app/app_state.h"
#include "corvane/app/plugin_autostart.h"
#include "corvane/shell/log.h"
#include "corvane/shell/operations/status.h"

namespace corvane::app {
namespace {

namespace runtime = shell::runtime;
using Json = nlohmann::ordered_json;
using Status = CommandReply::Status;

CommandReply resolved(Json value) { return {Status::Resolved, std::move(value)}; }
CommandReply rejected(std::string text) { return {Status::Rejected, Json(std::move(text))}; }

CommandReply status_reply(const runtime::StatusView& view) {
    // Parsed into an order-keeping value, so dump() gives back to_json's text byte for byte.
    return resolved(Json::parse(view.to_json()));
}

CommandReply status_or_error(const Expected<runtime::StatusView, std::string>& result) {
    if (!result) return rejected(result.error());
    return status_reply(*result);
}

void log(const AppState& state, std::string_view line) { shell::log::log_line(state.rt.home, line); }

// The rejections of this layer: the call never reaches a command body.
CommandReply state_missing(std::string_view name) {
    return rejected("command " + std::string(name) + " needs the application state, which is not ready");
}
CommandReply argument_missing(std::string_view name, std::string_view key) {
    return rejected("command " + std::string(name) + " missing required argument " + std::string(key));
}
CommandReply argument_not_boolean(std::string_view name, std::string_view key) {
    return rejected("invalid argument " + std::string(key) + " for command " + std::string(name) +
                    ": expected a boolean");
}

const char* text(bool value) { return value ? "true" : "false"; }

}  // namespace

Expected<bool, std::string> cmd_set_autostart(Application& app, AppState& state, bool on) {
    PluginAutostart control(app);
    auto settings = state.settings.lock();
    auto now = shell::settings::set_autostart(control, *settings, state.rt.home, on);
    if (now) {
        log(state, std::string("autostart set on=") + text(on) + " now=" + text(*now));
    }
    return now;
}

CommandReply invoke_handler(std::string_view name, const nlohmann::json& args,
                            const CommandContext& context) {
    constexpr std::array<std::string_view, 7> kCommands{
        "cmd_status",        "cmd_begin_pairing", "cmd_unbind",     "cmd_end_session",
        "cmd_get_autostart", "cmd_set_autostart", "cmd_exit_app"};
    if (std::find(kCommands.begin(), kCommands.end(), name) == kCommands.end()) {
        return {Status::NotHandled, nullptr};
    }

    // Commands that need no state.
    if (name == "cmd_get_autostart") {
        auto enabled = PluginAutostart(context.app).is_enabled();
        if (!enabled) return rejected(enabled.error());
        return resolved(*enabled);
    }
    if (name == "cmd_exit_app") {
        context.app.exit(0);
        return resolved(nullptr);
    }

    // The implicit values come before the page's arguments, as each command lists them.
    if (context.state == nullptr) return state_missing(name);
    AppState& state = *context.state;
    auto& web = *state.rt.web;

    if (name == "cmd_status") return status_reply(runtime::status_view(web));
    if (name == "cmd_begin_pairing") {
        log(state, "action pairing_begin");
        return status_or_error(runtime::begin_pairing(web));
    }
    if (name == "cmd_unbind") {
        log(state, "action unbind");
        return status_or_error(runtime::unbind(web));
    }
    if (name == "cmd_end_session") {
        log(state, "action session_end");
        return status_reply(runtime::end_session(web));
    }

    // cmd_set_autostart
    constexpr std::string_view kOn = "on";
    const auto on = args.is_object() ? args.find(std::string(kOn)) : args.end();
    if (!args.is_object() || on == args.end()) return argument_missing(name, kOn);
    if (!on->is_boolean()) return argument_not_boolean(name, kOn);
    auto now = cmd_set_autostart(context.app, state, on->get<bool>());
    if (!now) return rejected(now.error());
    return resolved(*now);
}

}  // namespace corvane::app
