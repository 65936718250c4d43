/*
 * Tests the main window as AppFixture builds it: hidden at creation, with its title and its
 * default and minimum sizes. It also checks how a close request flows through set_event_handler.
 * With the host's on_window_event as handler, the close is cancelled and the window is minimised.
 * A handler that does nothing lets the close through after one CloseRequested event.
 */
#include "main_window.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QWidget>

#include "app_fixture.h"
#include "corvane/app/tray.h"
#include "corvane/app/window_events.h"

namespace corvane::app::desktop {
namespace {

using MainWindowTest = AppFixture;

TEST_F(MainWindowTest, IsCreatedHiddenAtItsConfiguredSizes) {
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(window.size(), QSize(520, 700));
    EXPECT_EQ(window.minimumSize(), QSize(400, 560));
    // No maximum size is set.
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(MainWindowTest, TheHostsCloseHandlerKeepsTheWindowInsteadOfClosing) {
    // Routes the widget's events through the host's handler for the main window.
    window.set_event_handler([this](const WindowEvent& event) {
        on_window_event(app, *app.window(kMainWindow), event);
    });
    window.show();
    EXPECT_FALSE(window.close()) << "the close was cancelled";
    // The offscreen platform has no tray: the window goes to the task bar, not out of reach.
    ASSERT_FALSE(app.tray_available());
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(MainWindowTest, ACloseNobodyCancelsGoesThrough) {
    int seen = 0;
    window.set_event_handler([&seen](const WindowEvent& event) {
        EXPECT_EQ(event.kind, WindowEventKind::CloseRequested);
        ++seen;
    });
    window.show();
    EXPECT_TRUE(window.close());
    // Exactly one event is delivered for one close.
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace corvane::app::desktop
