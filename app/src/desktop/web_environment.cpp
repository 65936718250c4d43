#include "web_environment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLocale>
#include <QPalette>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace corvane::app::desktop {

QString preferred_languages() {
    QStringList languages = QLocale::system().uiLanguages();
    // The C and POSIX locales name no language; the page then falls back to English itself.
    languages.removeIf(
        [](const QString& l) { return l == QLatin1String("C") || l == QLatin1String("POSIX"); });
    return languages.isEmpty() ? QStringLiteral("en") : languages.join(QLatin1Char(','));
}

namespace {

// The portal's answer: 0 no preference, 1 prefer dark, 2 prefer light; nullopt when there is no
// portal (no session bus, no such service or key, no answer in time).
std::optional<uint> portal_color_scheme(const QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(read, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The value comes wrapped in a variant, once or twice depending on the portal's version.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

bool palette_is_dark() {
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

}  // namespace

bool system_prefers_dark(const QDBusConnection& bus) {
    const std::optional<uint> scheme = portal_color_scheme(bus);
    if (scheme == 1u) return true;
    if (scheme == 2u) return false;
    return palette_is_dark();
}

void follow_color_scheme(bool dark) {
    if (!dark) return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-dark-mode")) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += "--force-dark-mode";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace corvane::app::desktop
