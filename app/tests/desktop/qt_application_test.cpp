/*
 * Tests QtApplication over the Qt main window. It covers window lookup by exact label, Window
 * requests that act on the widget itself, show_main, and exit ending QApplication::exec with its
 * code. The last test checks that the stop callback passed to the constructor runs exactly once,
 * while the event loop is still running.
 */
#include "qt_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "app_fixture.h"
#include "corvane/app/tray.h"
#include "main_window.h"

namespace corvane::app::desktop {
namespace {

using QtApplicationTest = AppFixture;

TEST_F(QtApplicationTest, FindsOnlyTheMainWindow) {
    ASSERT_NE(app.window("main"), nullptr);
    EXPECT_EQ(app.window("main")->label(), "main");
    // Lookup is case-sensitive, and an empty label finds nothing.
    EXPECT_EQ(app.window("Main"), nullptr);
    EXPECT_EQ(app.window(""), nullptr);
}

TEST_F(QtApplicationTest, WindowRequestsActOnTheWidget) {
    Window& w = *app.window("main");
    ASSERT_TRUE(w.show());
    EXPECT_EQ(w.is_visible().value(), true);
    // The widget is minimised directly, so is_minimized is shown to read the widget's own state.
    window.showMinimized();
    EXPECT_EQ(w.is_minimized().value(), true);
    ASSERT_TRUE(w.unminimize());
    EXPECT_EQ(w.is_minimized().value(), false);
    ASSERT_TRUE(w.set_focus());
    ASSERT_TRUE(w.hide());
    EXPECT_EQ(w.is_visible().value(), false);
}

TEST_F(QtApplicationTest, ShowMainBringsAHiddenWindowForward) {
    show_main(app);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(QtApplicationTest, ExitEndsTheEventLoopWithTheCode) {
    // A zero timer runs exit only once exec has started its loop.
    QTimer::singleShot(0, &window, [this] { app.exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
}

TEST(QtApplicationExit, StopsWhatItWasGivenWhileTheLoopStillRuns) {
    MainWindow window(kSpec, new QWidget);
    std::vector<int> stops_in_loop;  // the event-loop depth at each stop
    // The third argument is the stop callback. It records the loop depth, where 1 means inside the
    // outermost exec.
    QtApplication app(&window, std::make_unique<UnusedAutostart>(),
                      [&] { stops_in_loop.push_back(QThread::currentThread()->loopLevel()); });
    QTimer::singleShot(0, &window, [&app] { app.exit(3); });
    EXPECT_EQ(QApplication::exec(), 3);
    // A single stop at depth 1 shows it ran before exec returned, not after.
    EXPECT_EQ(stops_in_loop, std::vector<int>{1});
}

}  // namespace
}  // namespace corvane::app::desktop
