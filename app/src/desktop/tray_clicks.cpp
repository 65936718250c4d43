#include "tray_clicks.h"

#include <utility>

namespace corvane::app::desktop {

std::optional<TrayEvent> TrayClicks::on_mouse(QEvent::Type type, Qt::MouseButton button,
                                              bool over_icon) {
    MouseButton which = MouseButton::Left;
    switch (button) {
        case Qt::LeftButton:
            break;
        case Qt::RightButton:
            which = MouseButton::Right;
            break;
        case Qt::MiddleButton:
            which = MouseButton::Middle;
            break;
        default:
            return std::nullopt;  // other buttons mean nothing to the tray
    }
    switch (type) {
        case QEvent::MouseButtonPress:
            if (which == MouseButton::Left) pressed_ = TrayEventKind::Click;
            return TrayEvent{TrayEventKind::Click, which, ButtonState::Down};
        case QEvent::MouseButtonDblClick:
            if (which == MouseButton::Left) pressed_ = TrayEventKind::DoubleClick;
            return TrayEvent{TrayEventKind::DoubleClick, which, ButtonState::Down};
        case QEvent::MouseButtonRelease:
            break;
        default:
            return std::nullopt;
    }
    if (which != MouseButton::Left) return TrayEvent{TrayEventKind::Click, which, ButtonState::Up};
    const std::optional<TrayEventKind> pressed = std::exchange(pressed_, std::nullopt);
    // A release without its press (the press went elsewhere) or away from the icon is no click.
    if (!pressed || !over_icon) return std::nullopt;
    return TrayEvent{*pressed, MouseButton::Left, ButtonState::Up};
}

TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return {TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::DoubleClick:
            return {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::MiddleClick:
            return {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::Unknown:
            break;
    }
    // The context menu opens itself; the click handler only sees that the right button was used.
    return {TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
}

}  // namespace corvane::app::desktop
