/*
 * Tests how the app reacts to window events, tray availability changes and a second instance,
 * using a FakeApplication whose journal records requests in order. Whether the tray exists decides
 * where a closed or stranded main window goes: hidden when a tray can bring it back, minimized to
 * the task bar when not. Tray changes also write one log line through the AppState, and the
 * RuntimeFixture captures that line.
 */
#include "corvane/app/window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/app/app_state.h"
#include "fakes.h"
#include "runtime_fixture.h"

namespace corvane::app {
namespace {

using test_support::FakeApplication;
using test_support::Journal;
using test_support::RuntimeFixture;

// Only a close request on the window labelled exactly "main" acts; other event kinds, other labels
// and "Main" produce no requests.
TEST(OnWindowEvent, CancelsCloseOfMainAndPutsItAwayWhereItCanBeReached) {
    struct Row {
        const char* label;
        WindowEventKind kind;
        bool tray;
        Journal requests;
    };
    const std::vector<Row> rows = {
        {"main", WindowEventKind::CloseRequested, true, {"cancel_close", "hide"}},
        // No tray to bring a hidden window back from: the task bar keeps it.
        {"main", WindowEventKind::CloseRequested, false, {"cancel_close", "minimize"}},
        {"main", WindowEventKind::Other, true, {}},
        {"main", WindowEventKind::Other, false, {}},
        {"settings", WindowEventKind::CloseRequested, false, {}},
        {"Main", WindowEventKind::CloseRequested, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + (row.tray ? ", tray" : ", no tray"));
        FakeApplication app;
        app.tray = row.tray;
        test_support::FakeWindow window(row.label, app.journal);
        window.requests_fail = true;  // the results are ignored
        // The close callback writes to the same journal, so the expected order also proves that
        // the close is cancelled before the window is hidden or minimized.
        on_window_event(app, window, {row.kind, [&] { app.journal.push_back("cancel_close"); }});
        EXPECT_EQ(app.journal, row.requests);
    }
}

// The tray going away must not strand a window that was put away in it; the change is logged.
TEST(OnTrayChange, AHiddenWindowGoesToTheTaskBarWhenTheTrayGoes) {
    struct Row {
        bool available;
        Query visible;
        Journal requests;
        const char* line;
    };
    // When the tray goes, visibility is queried and the window is minimized only if hidden; when
    // the tray comes, nothing is requested. Every change logs exactly one line.
    const std::vector<Row> rows = {
        {false,
         false,
         {"is_visible", "minimize"},
         "tray unavailable: closing the window minimizes it"},
        {false, true, {"is_visible"}, "tray unavailable: closing the window minimizes it"},
        // A failed query counts as hidden: minimizing a shown window does no harm.
        {false,
         unexpected(std::string("gone")),
         {"is_visible", "minimize"},
         "tray unavailable: closing the window minimizes it"},
        {true, false, {}, "tray available"},
        {true, true, {}, "tray available"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.available ? "tray came" : "tray went") +
                     (row.visible && *row.visible ? ", window shown" : ", window hidden"));
        RuntimeFixture rt;
        // The state is built from the fixture's runtime so that the logged line lands in rt.log().
        AppState state(rt.assembled(), {});
        FakeApplication app;
        app.add_window("main").visible = row.visible;
        on_tray_change(app, state, row.available);
        EXPECT_EQ(app.journal, row.requests);
        EXPECT_EQ(rt.log(), (std::vector<std::string>{row.line}));
    }
}

// Arguments such as "--minimized" do not change the result: the same unminimize, show and
// set_focus sequence as show_main.
TEST(OnSecondInstance, BringsTheMainWindowForwardWhateverTheArguments) {
    FakeApplication app;
    app.add_window("main");
    on_second_instance(app, InstanceMessage{"/", {"corvane", "--minimized"}});
    EXPECT_EQ(app.journal, (Journal{"unminimize", "show", "set_focus"}));
}

}  // namespace
}  // namespace corvane::app
