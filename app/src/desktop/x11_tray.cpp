/*
 * Recognises Qt's X11 tray icon widget by its class name, reads the panel colour that the X11 tray
 * manager publishes, and turns events on that widget into tray callbacks. X11TrayIconFilter sits
 * on the whole application from its construction: Show events on the icon widget run `on_shown`,
 * and its mouse press, double-click and release events go through TrayClicks, whose result goes to
 * `on_tray`. The filter never consumes an event. watch_for_icon() arms a single delayed check that
 * logs when Qt's widget does not appear on X11.
 */
#include "x11_tray.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane::app::desktop {
namespace {

// Qt's X11 platform plugin is named "xcb"; watch_for_icon() uses this so other platforms, which
// have no such widget, never arm the check.
bool on_xcb() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The second argument of xcb_intern_atom is only_if_exists, so an atom no client has created yet
// comes back as XCB_ATOM_NONE instead of being made; a failed request gives XCB_ATOM_NONE too. The
// reply is allocated by xcb and released with free.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

// The screen of DISPLAY (":0.1" is screen 1); 0 when it names none.
int display_screen() {
    // Example: "host:0.1" puts the colon at 4 and the dot at 6, so "1" is parsed to 1; ":0" has no
    // dot and gives 0. Searching from the colon keeps dots in a host name ("a.b:0") from counting,
    // and a tail that is not a number also parses to 0.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

}  // namespace

bool is_x11_tray_icon(const QObject* object) {
    // Qt's private class, looked up by name; checked with Qt 6.4. watch_for_icon() says so on
    // stderr when it no longer appears.
    return object != nullptr && object->isWidgetType() && object->inherits("QSystemTrayIconSys");
}

// Only top-level widgets are searched, since the icon widget is a top-level one.
bool x11_tray_icon_exists() {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return is_x11_tray_icon(w); });
}

// Each step gives nullopt when its piece is missing: no application, not X11, an atom not
// interned, no owner of the tray selection, or a property that is absent, not 32-bit or shorter
// than twelve values.
std::optional<QColor> x11_tray_foreground() {
    auto* x11 =
        qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
    if (connection == nullptr) return std::nullopt;
    // For screen 0 this is the atom "_NET_SYSTEM_TRAY_S0".
    const xcb_atom_t selection =
        atom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(display_screen()));
    const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed owner request counts the same as no manager.
    const xcb_window_t manager = owner == nullptr ? xcb_window_t{XCB_WINDOW_NONE} : owner->owner;
    std::free(owner);
    if (manager == XCB_WINDOW_NONE) return std::nullopt;
    // Twelve cardinals: red, green and blue (0 to 65535) of the foreground, then of the error,
    // warning and success colours.
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, manager, colors, XCB_ATOM_CARDINAL, 0, 12),
        nullptr);
    std::optional<QColor> foreground;
    // For format 32 the value length counts 32-bit items, so twelve items are required before the
    // first three are read.
    if (property != nullptr && property->format == 32 &&
        xcb_get_property_value_length(property) >= 12) {
        const auto* rgb = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
        // Each component is clamped before narrowing, so 70000 becomes 65535 instead of wrapping
        // to 4464; alpha is left at its full default.
        foreground =
            QColor::fromRgba64(static_cast<quint16>(std::min<std::uint32_t>(rgb[0], 65535)),
                               static_cast<quint16>(std::min<std::uint32_t>(rgb[1], 65535)),
                               static_cast<quint16>(std::min<std::uint32_t>(rgb[2], 65535)));
    }
    // free(nullptr) does nothing, so this covers a failed request as well.
    std::free(property);
    return foreground;
}

// Installing on qApp here means the QApplication must exist before construction.
X11TrayIconFilter::X11TrayIconFilter(std::function<void(const TrayEvent&)> on_tray,
                                     std::function<void()> on_shown, QObject* parent)
    : QObject(parent), on_tray_(std::move(on_tray)), on_shown_(std::move(on_shown)) {
    qApp->installEventFilter(this);
}

// `checked_` arms the check once per filter; later calls return at once. The timer takes `this` as
// its context, so it is dropped if the filter is destroyed first. The check stays quiet when the
// widget exists, when there is no tray at all, or when the StatusNotifierItem watcher is on the
// bus.
void X11TrayIconFilter::watch_for_icon() {
    if (checked_ || !on_xcb()) return;
    checked_ = true;
    QTimer::singleShot(5000, this, [] {
        if (x11_tray_icon_exists() || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface() != nullptr &&
            bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            return;  // Qt's tray is the StatusNotifierItem, which has no widget
        }
        std::fputs(
            "the X11 tray icon's widget (QSystemTrayIconSys) was not found: clicks on the tray "
            "icon are not seen\n",
            stderr);
    });
}

bool X11TrayIconFilter::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested first, so most events return before the class-name lookup.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::Show:
            break;
        default:
            return false;
    }
    if (!is_x11_tray_icon(watched)) return false;
    if (event->type() == QEvent::Show) {
        if (on_shown_) on_shown_();
        return false;
    }
    // Only mouse press, double-click and release events reach this point.
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const auto* icon = static_cast<const QWidget*>(watched);
    // The position is in the widget's own coordinates, so `over` tells whether a release still
    // lies on the icon; TrayClicks returns a TrayEvent only when these inputs complete one.
    const bool over = icon->rect().contains(mouse->position().toPoint());
    if (auto tray_event = clicks_.on_mouse(event->type(), mouse->button(), over)) {
        if (on_tray_) on_tray_(*tray_event);
    }
    return false;  // Qt still opens the context menu on the right button's press
}

}  // namespace corvane::app::desktop
