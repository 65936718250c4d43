/*
 * Tests the command dispatcher `invoke_handler`. Each test calls it by name with JSON arguments
 * and a CommandContext holding an AppState pointer (possibly null) and a FakeApplication. It then
 * checks four things: the reply's status and JSON text, the runtime log lines, the fake
 * application's journal, and the shell-state.json file under the fixture's home directory. Status
 * commands reply the serialised status object. Autostart commands go through the fake
 * start-at-login service. Exit goes through the fake application. Failures come back as Rejected
 * with the error text as a JSON string.
 */
#include "corvane/app/commands.h"

#include <gtest/gtest.h>

#include "corvane/app/app_state.h"
#include "fakes.h"
#include "runtime_fixture.h"

namespace corvane::app {
namespace {

using test_support::FakeApplication;
using test_support::Journal;
using test_support::RuntimeFixture;
using Status = CommandReply::Status;
using nlohmann::json;
using Lines = std::vector<std::string>;

// The expected status of a freshly assembled runtime, compared as an exact string, so key order
// and spacing are part of what is checked.
constexpr const char* kFresh =
    R"({"version":"0.2.0","paired":false,"link_id":null,"pending_code":null,)"
    R"("pending_expires_at":null,"session_active":false,"update_verdict":"not_checked"})";
// Differs from kFresh only in pending_code, which is what the status reports once
// cmd_begin_pairing has succeeded against the fake pairing.
constexpr const char* kPending =
    R"({"version":"0.2.0","paired":false,"link_id":null,"pending_code":"123456",)"
    R"("pending_expires_at":null,"session_active":false,"update_verdict":"not_checked"})";

class Commands : public testing::Test {
  protected:
    // Always passes a non-null state and defaults the arguments to JSON null; tests that need a
    // null state call invoke_handler directly.
    CommandReply call(std::string_view name, const json& args = nullptr) {
        return invoke_handler(name, args, CommandContext{&state, app});
    }
    // Reads the persisted file as raw text, so its exact formatting is checked, not just its JSON
    // content.
    std::string shell_state() const {
        return test_support::read_text(rt.home.path() / "shell-state.json");
    }

    RuntimeFixture rt;
    // Members initialise in declaration order, so rt must come before state, which is built from
    // rt.assembled().
    AppState state{rt.assembled(), {}};
    FakeApplication app;
};

// Names match exactly: capitals, a trailing space, a missing prefix, the empty string and an
// unknown cmd_ name all give NotHandled without logging or touching the application.
TEST_F(Commands, NamesOutsideTheSevenAreNotHandled) {
    for (const char* name : {"cmd_Status", "CMD_STATUS", "cmd_status ", "status", "", "cmd_quit"}) {
        SCOPED_TRACE(name);
        const CommandReply reply = call(name, json::object());
        EXPECT_EQ(reply.status, Status::NotHandled);
    }
    EXPECT_TRUE(rt.log().empty());
    EXPECT_TRUE(app.journal.empty());
}

TEST_F(Commands, StatusCommandsReplyTheOrderedStatusAndLogBeforeActing) {
    struct Row {
        const char* name;
        const char* reply;
        Lines log;
    };
    // Rows share one fixture and run in order, so both state and log carry over: begin sets the
    // pending code, end_session leaves it (still kPending), and unbind clears it back to kFresh.
    const std::vector<Row> rows = {
        {"cmd_status", kFresh, {}},
        {"cmd_begin_pairing", kPending, {"action pairing_begin"}},
        {"cmd_status", kPending, {"action pairing_begin"}},
        {"cmd_end_session", kPending, {"action pairing_begin", "action session_end"}},
        {"cmd_unbind", kFresh, {"action pairing_begin", "action session_end", "action unbind"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandReply reply = call(row.name);
        EXPECT_EQ(reply.status, Status::Resolved);
        EXPECT_EQ(reply.text, row.reply);
        EXPECT_EQ(rt.log(), row.log);
    }
}

// The log line appears even though each operation fails, which shows it is written before the
// operation runs.
TEST_F(Commands, FailedOperationsRejectWithTheTextAfterTheirLogLine) {
    rt.pairing->begin_error = "KVR-LINK-OFFLINE: Offline";
    rt.pairing->unbind_error = "store error: disk full";
    const CommandReply begin = call("cmd_begin_pairing");
    EXPECT_EQ(begin.status, Status::Rejected);
    EXPECT_EQ(begin.text, R"("KVR-LINK-OFFLINE: Offline")");
    const CommandReply unbind = call("cmd_unbind");
    EXPECT_EQ(unbind.status, Status::Rejected);
    EXPECT_EQ(unbind.text, R"("store error: disk full")");
    EXPECT_EQ(rt.log(), (Lines{"action pairing_begin", "action unbind"}));
}

// The 0xFF byte is not valid UTF-8; it comes back as the three-byte encoding of U+FFFD, so the
// reply stays valid JSON.
TEST_F(Commands, ErrorTextThatIsNotUtf8IsRejectedWithReplacementCharacters) {
    rt.pairing->begin_error = "store error: bad name \xFF";
    const CommandReply reply = call("cmd_begin_pairing");
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_EQ(reply.text, "\"store error: bad name \xEF\xBF\xBD\"");
}

// Every row must fail validation: `on` must be a JSON boolean under exactly that key, and the
// state-needing commands refuse a null state.
TEST_F(Commands, ArgumentsAndStateTheShellCannotSupplyAreRejectedBeforeAnyBody) {
    struct Row {
        const char* name;
        const char* command;
        json args;
        bool with_state;
    };
    const std::vector<Row> rows = {
        {"on missing", "cmd_set_autostart", json::object(), true},
        {"no arguments at all", "cmd_set_autostart", nullptr, true},
        {"on as string", "cmd_set_autostart", {{"on", "true"}}, true},
        {"on as null", "cmd_set_autostart", {{"on", nullptr}}, true},
        {"on as number", "cmd_set_autostart", {{"on", 1}}, true},
        {"ON in capitals", "cmd_set_autostart", {{"ON", true}}, true},
        {"set without state", "cmd_set_autostart", {{"on", true}}, false},
        {"status without state", "cmd_status", json::object(), false},
        {"begin without state", "cmd_begin_pairing", json::object(), false},
        {"unbind without state", "cmd_unbind", json::object(), false},
        {"end without state", "cmd_end_session", json::object(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandReply reply = invoke_handler(
            row.command, row.args, CommandContext{row.with_state ? &state : nullptr, app});
        EXPECT_EQ(reply.status, Status::Rejected);
        // Parsing the reply shows it is a well-formed, non-empty JSON string, whatever the exact
        // message.
        const json value = json::parse(reply.text);
        ASSERT_TRUE(value.is_string());
        EXPECT_FALSE(value.get<std::string>().empty());
    }
    // None of the rejections reached a body: no log line, no service call, no settings file, no
    // settings change.
    EXPECT_TRUE(rt.log().empty());
    EXPECT_TRUE(app.journal.empty());  // the start-at-login service was never asked
    EXPECT_FALSE(std::filesystem::exists(rt.home.path() / "shell-state.json"));
    EXPECT_FALSE(state.settings.lock()->autostart_decided);
}

TEST_F(Commands, GetAutostartReadsTheServiceNotTheSettings) {
    state.settings.lock()->autostart_decided = true;
    app.autostart_service.enabled = false;
    // The settings flag says decided, yet the reply is the service's own answer, false.
    CommandReply reply = call("cmd_get_autostart");
    EXPECT_EQ(reply.status, Status::Resolved);
    EXPECT_EQ(reply.text, "false");

    app.autostart_service.is_enabled_error = "cannot read the entry";
    // A null state is accepted here, because this command needs only the application.
    reply = invoke_handler("cmd_get_autostart", nullptr, CommandContext{nullptr, app});
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_EQ(reply.text, R"("cannot read the entry")");
    EXPECT_TRUE(rt.log().empty());
}

// The service is switched first and then re-read; the reply is the re-read value, and the log line
// records both the requested and the re-read value.
TEST_F(Commands, SetAutostartRepliesTheReReadStateAndLogsAfter) {
    const CommandReply reply = call("cmd_set_autostart", {{"on", true}});
    EXPECT_EQ(reply.status, Status::Resolved);
    EXPECT_EQ(reply.text, "true");
    EXPECT_EQ(app.journal, (Journal{"autostart.enable", "autostart.is_enabled"}));
    EXPECT_EQ(rt.log(), (Lines{"autostart set on=true now=true"}));
    EXPECT_EQ(shell_state(), "{\n  \"autostart_decided\": true\n}");
    EXPECT_TRUE(state.settings.lock()->autostart_decided);
}

// The switch succeeded, so the decided flag is persisted before the re-read fails; no log line is
// written because it needs the re-read value.
TEST_F(Commands, SetAutostartWhoseReReadFailsRepliesTheErrorWithoutLogLine) {
    app.autostart_service.enabled = true;
    app.autostart_service.is_enabled_error = "re-read failed";
    const CommandReply reply = call("cmd_set_autostart", {{"on", false}});
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_EQ(reply.text, R"("re-read failed")");
    EXPECT_EQ(app.journal, (Journal{"autostart.disable", "autostart.is_enabled"}));
    EXPECT_FALSE(app.autostart_service.enabled);  // the switch itself happened
    EXPECT_TRUE(rt.log().empty());
    EXPECT_EQ(shell_state(), "{\n  \"autostart_decided\": true\n}");
}

// A failed switch leaves no file and no settings change, and nothing is logged.
TEST_F(Commands, SetAutostartWhoseSwitchFailsChangesNothing) {
    app.autostart_service.change_error = "permission denied";
    const CommandReply reply = call("cmd_set_autostart", {{"on", true}});
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_EQ(reply.text, R"("permission denied")");
    EXPECT_TRUE(rt.log().empty());
    EXPECT_FALSE(std::filesystem::exists(rt.home.path() / "shell-state.json"));
    EXPECT_FALSE(state.settings.lock()->autostart_decided);
}

TEST_F(Commands, ExitAppExitsWithZeroRepliesNullAndLogsNothing) {
    // Exit needs no state; the reply is JSON null and the fake records exit code 0.
    const CommandReply reply =
        invoke_handler("cmd_exit_app", json::object(), CommandContext{nullptr, app});
    EXPECT_EQ(reply.status, Status::Resolved);
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(app.exit_code, 0);
    EXPECT_TRUE(rt.log().empty());
}

}  // namespace
}  // namespace corvane::app
