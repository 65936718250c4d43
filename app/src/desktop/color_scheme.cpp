#include "color_scheme.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QList>
#include <QVariant>

#include "web_environment.h"

namespace corvane::app::desktop {
namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

}  // namespace

ColorSchemeWatcher::ColorSchemeWatcher(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus), dark_(system_prefers_dark(bus)) {
    // Any sender: the portal's unique name changes when it restarts, and nobody else speaks for
    // this path and interface on the session bus.
    if (bus_.isConnected()) {
        bus_.connect(QString(), QLatin1String(kPortalPath), QLatin1String(kSettings),
                     QStringLiteral("SettingChanged"), this,
                     SLOT(on_setting_changed(QDBusMessage)));
    }
    qApp->installEventFilter(this);
}

bool ColorSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
    // The palette decides only where the portal gives no answer; system_prefers_dark asks it first.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        update(system_prefers_dark(bus_));
    }
    return false;
}

void ColorSchemeWatcher::on_setting_changed(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].toString() != QLatin1String("org.freedesktop.appearance") ||
        args[1].toString() != QLatin1String("color-scheme")) {
        return;
    }
    QVariant value = args[2];
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (ok && scheme == 1u) {
        update(true);
    } else if (ok && scheme == 2u) {
        update(false);
    } else {
        update(system_prefers_dark(bus_));  // no preference: the palette decides
    }
}

void ColorSchemeWatcher::update(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    Q_EMIT changed(dark);
}

}  // namespace corvane::app::desktop
