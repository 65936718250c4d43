/*
 * Tests the tray's behaviour against a FakeApplication that appends each window request to a
 * shared journal in call order. Each case builds a fresh fake and compares the whole journal, so
 * both missing and extra requests fail. The cases cover the menu labels chosen from locale
 * variables, show_main, on_tray_event's toggle of the window whose label is "main", and
 * on_menu_event's dispatch by id.
 */
#include "corvane/app/tray.h"

#include <gtest/gtest.h>

#include "corvane/test_support/fake_env.h"
#include "fakes.h"

namespace corvane::app {
namespace {

using test_support::fake_env;
using test_support::FakeApplication;
using test_support::Journal;

constexpr std::string_view kChineseOpen = "打开主窗口";

// The rows show that Chinese is chosen when any of LC_ALL, LANG or LANGUAGE holds "zh" under ASCII
// case folding, even after an earlier variable that says otherwise. For example, with LC_ALL "C"
// and LANG "zh_CN.UTF-8", LANG still yields Chinese. A value that is not valid UTF-8 counts as
// unset, and LC_MESSAGES is never consulted.
TEST(TrayLabels, ChoosesLanguageFromLocaleVariablesInOrder) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> vars;
        bool chinese;
    };
    const std::vector<Row> rows = {
        {"none set", {}, false},
        {"all without zh",
         {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "de_DE"}, {"LANGUAGE", "fr"}},
         false},
        {"LC_ALL C, LANG zh", {{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, true},
        {"LANGUAGE decides late", {{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "zh_TW"}}, true},
        {"upper case", {{"LANG", "ZH"}}, true},
        {"zh inside the value", {{"LANGUAGE", "en:zh_CN"}}, true},
        {"empty value does not decide", {{"LC_ALL", ""}, {"LANG", "zh_CN"}}, true},
        {"invalid UTF-8 is unset", {{"LC_ALL", "zh\xff"}}, false},
        {"invalid UTF-8 skipped, next decides", {{"LC_ALL", "zh\xc3"}, {"LANG", "zh"}}, true},
        {"other variables ignored", {{"LC_MESSAGES", "zh_CN"}}, false},
        {"only ASCII letters fold",
         {{"LANG",
           "\xc5\xbd"
           "h"}},
         false},
    };
    for (const Row& row : rows) {
        // Names the failing row, because one loop runs every case.
        SCOPED_TRACE(row.name);
        const TrayLabels labels = tray_labels(fake_env(row.vars));
        if (row.chinese) {
            EXPECT_EQ(labels.open, kChineseOpen);
            EXPECT_EQ(labels.quit, "退出");
        } else {
            EXPECT_EQ(labels.open, "Open Corvane");
            EXPECT_EQ(labels.quit, "Quit");
        }
    }
}

// With every request failing, all three requests are still sent in order, so a failure never cuts
// the sequence short.
TEST(ShowMain, UnminimizesShowsAndFocusesInOrderIgnoringFailures) {
    FakeApplication app;
    app.add_window("other");
    auto& main = app.add_window("main");
    main.requests_fail = true;
    show_main(app);
    // Three entries mean the window labelled "other" received nothing.
    EXPECT_EQ(app.journal, (Journal{"unminimize", "show", "set_focus"}));
}

// The label match is case-sensitive, so "Main" is not the main window.
TEST(ShowMain, WithoutMainWindowDoesNothing) {
    FakeApplication app;
    app.add_window("Main");
    show_main(app);
    EXPECT_TRUE(app.journal.empty());
}

TEST(OnTrayEvent, LeftReleaseTogglesByWindowState) {
    struct Row {
        const char* name;
        Query minimized;
        Query visible;
        Journal requests;
    };
    // Both queries always come first, in this order, even when the first answer already decides
    // the outcome.
    const Journal asked{"is_minimized", "is_visible"};
    // Minimized wins over visible and restores the window; otherwise a visible window is hidden;
    // otherwise it is shown and focused without unminimize. A failed query counts as false.
    const std::vector<Row> rows = {
        {"hidden: show and focus, no unminimize", false, false, {"show", "set_focus"}},
        {"visible: hide", false, true, {"hide"}},
        {"minimized: restore", true, false, {"unminimize", "show", "set_focus"}},
        {"minimized and visible: restore", true, true, {"unminimize", "show", "set_focus"}},
        {"failed queries count as false",
         unexpected(std::string("x")),
         unexpected(std::string("y")),
         {"show", "set_focus"}},
        {"failed minimized query, visible", unexpected(std::string("x")), true, {"hide"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeApplication app;
        auto& main = app.add_window("main");
        main.minimized = row.minimized;
        main.visible = row.visible;
        on_tray_event(app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
        Journal expected = asked;
        expected.insert(expected.end(), row.requests.begin(), row.requests.end());
        EXPECT_EQ(app.journal, expected);
    }
}

// Only a left-button release of a single Click acts; each other kind or button leaves the journal
// empty.
TEST(OnTrayEvent, IgnoresEverythingButLeftRelease) {
    const std::vector<TrayEvent> ignored = {
        {TrayEventKind::Click, MouseButton::Left, ButtonState::Down},
        {TrayEventKind::Click, MouseButton::Right, ButtonState::Up},
        {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up},
        {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up},
        {TrayEventKind::Enter, MouseButton::Left, ButtonState::Up},
        {TrayEventKind::Move, MouseButton::Left, ButtonState::Up},
        {TrayEventKind::Leave, MouseButton::Left, ButtonState::Up},
    };
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        FakeApplication app;
        // The window is visible so that a mistaken toggle would show up as queries followed by
        // hide.
        app.add_window("main").visible = true;
        on_tray_event(app, ignored[i]);
        EXPECT_TRUE(app.journal.empty());
    }
}

// Without a main window, not even the state queries are sent.
TEST(OnTrayEvent, WithoutMainWindowDoesNothing) {
    FakeApplication app;
    on_tray_event(app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
    EXPECT_TRUE(app.journal.empty());
}

// Ids match exactly: "Open" and "quit " with a trailing space are ignored, and so is an empty id.
TEST(OnMenuEvent, OpenShowsQuitExitsOthersNothing) {
    struct Row {
        const char* id;
        Journal journal;
    };
    const std::vector<Row> rows = {
        {"open", {"unminimize", "show", "set_focus"}},
        {"quit", {"exit 0"}},
        {"Open", {}},
        {"quit ", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        FakeApplication app;
        app.add_window("main");
        on_menu_event(app, MenuEvent{row.id});
        EXPECT_EQ(app.journal, row.journal);
    }
}

}  // namespace
}  // namespace corvane::app
