#include "corvane/app/window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace corvane::app {
namespace {

using test_support::FakeApplication;
using test_support::Journal;

TEST(OnWindowEvent, CancelsCloseAndHidesOnlyMain) {
    struct Row {
        const char* label;
        WindowEventKind kind;
        bool handled;
    };
    const std::vector<Row> rows = {
        {"main", WindowEventKind::CloseRequested, true},
        {"main", WindowEventKind::Other, false},
        {"settings", WindowEventKind::CloseRequested, false},
        {"Main", WindowEventKind::CloseRequested, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.label) + (row.handled ? " handled" : " ignored"));
        Journal journal;
        test_support::FakeWindow window(row.label, journal);
        window.requests_fail = true;  // the hide result is ignored
        on_window_event(window, {row.kind, [&] { journal.push_back("cancel_close"); }});
        EXPECT_EQ(journal, row.handled ? (Journal{"cancel_close", "hide"}) : Journal{});
    }
}

TEST(OnSecondInstance, BringsTheMainWindowForwardWhateverTheArguments) {
    FakeApplication app;
    app.add_window("main");
    on_second_instance(app, InstanceMessage{"/", {"corvane", "--minimized"}});
    EXPECT_EQ(app.journal, (Journal{"unminimize", "show", "set_focus"}));
}

}  // namespace
}  // namespace corvane::app
