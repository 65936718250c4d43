/*
 * Tests how tray input becomes the host's TrayEvent. tray_event_for maps a QSystemTrayIcon
 * activation reason to a kind, a button and the Up state: Trigger is a left click, and Context and
 * Unknown are right clicks. TrayClicks is fed the X11 tray's own mouse events. A left press over
 * the icon is told as Down, and the next left release over the icon is told as the click, once.
 * Releases away from the icon, releases with no press, and buttons other than left and right yield
 * nothing. A double-click event is told as DoubleClick Down, and its release as DoubleClick Up.
 */
#include "tray_clicks.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QSystemTrayIcon>
#include <cstddef>
#include <optional>
#include <vector>

#include "corvane/app/tray.h"

namespace corvane::app::desktop {
namespace {

// Besides kind and button, each row expects the Up state.
TEST(TrayEventFor, AClickIsTheLeftButtonsRelease) {
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        TrayEventKind kind;
        MouseButton button;
    } rows[] = {
        {QSystemTrayIcon::Trigger, TrayEventKind::Click, MouseButton::Left},
        {QSystemTrayIcon::DoubleClick, TrayEventKind::DoubleClick, MouseButton::Left},
        {QSystemTrayIcon::MiddleClick, TrayEventKind::Click, MouseButton::Middle},
        {QSystemTrayIcon::Context, TrayEventKind::Click, MouseButton::Right},
        {QSystemTrayIcon::Unknown, TrayEventKind::Click, MouseButton::Right},
    };
    for (const auto& row : rows) {
        // The reason is cast so the trace prints it as a number.
        SCOPED_TRACE(static_cast<int>(row.reason));
        const TrayEvent event = tray_event_for(row.reason);
        EXPECT_EQ(event.kind, row.kind);
        EXPECT_EQ(event.button, row.button);
        EXPECT_EQ(event.state, ButtonState::Up);
    }
}

// The X11 tray's own mouse events, in order, and what the host is told for each.
TEST(TrayClicks, OnlyAReleaseAfterItsPressOverTheIconIsAClick) {
    using T = QEvent::Type;
    constexpr T kPress = QEvent::MouseButtonPress;
    constexpr T kRelease = QEvent::MouseButtonRelease;
    constexpr T kDouble = QEvent::MouseButtonDblClick;
    struct Step {
        T type;
        Qt::MouseButton button;
        // Whether the pointer is over the icon at this event.
        bool over;
    };
    // The events TrayClicks is expected to report, each as kind, button and state.
    const TrayEvent press{TrayEventKind::Click, MouseButton::Left, ButtonState::Down};
    const TrayEvent click{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
    // The second press of a double click arrives as a double-click event and is told as
    // DoubleClick Down.
    const TrayEvent second{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Down};
    const TrayEvent second_up{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
    // Right releases are told without pairing: a right release while a left press is open is told
    // as right Up and leaves the left press armed.
    const TrayEvent right_down{TrayEventKind::Click, MouseButton::Right, ButtonState::Down};
    const TrayEvent right_up{TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    // Each row: a description, the mouse events fed in order, and what each one yields, with
    // std::nullopt where nothing is told.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::optional<TrayEvent>> told;
    } rows[] = {
        {"a press alone is only a press", {{kPress, Qt::LeftButton, true}}, {press}},
        {"press then release",
         {{kPress, Qt::LeftButton, true}, {kRelease, Qt::LeftButton, true}},
         {press, click}},
        {"released away from the icon",
         {{kPress, Qt::LeftButton, true}, {kRelease, Qt::LeftButton, false}},
         {press, std::nullopt}},
        {"a release without its press", {{kRelease, Qt::LeftButton, true}}, {std::nullopt}},
        {"one press, one click only",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, click, std::nullopt}},
        {"a double click is one click and a double click",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true},
          {kDouble, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, click, second, second_up}},
        {"the right button",
         {{kPress, Qt::RightButton, true}, {kRelease, Qt::RightButton, true}},
         {right_down, right_up}},
        {"a right release does not end a left press",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::RightButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, right_up, click}},
        {"other buttons mean nothing",
         {{kPress, Qt::BackButton, true}, {kRelease, Qt::BackButton, true}},
         {std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh TrayClicks per row, so no press carries over from an earlier row.
        TrayClicks clicks;
        ASSERT_EQ(row.steps.size(), row.told.size());
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const std::optional<TrayEvent> got =
                clicks.on_mouse(row.steps[i].type, row.steps[i].button, row.steps[i].over);
            // Presence is asserted first, so the fields are compared only when both sides hold an
            // event.
            ASSERT_EQ(got.has_value(), row.told[i].has_value());
            if (!got) continue;
            EXPECT_EQ(got->kind, row.told[i]->kind);
            EXPECT_EQ(got->button, row.told[i]->button);
            EXPECT_EQ(got->state, row.told[i]->state);
        }
    }
}

}  // namespace
}  // namespace corvane::app::desktop
