#include "appearance.h"

#include <QApplication>
#include <QDBusVariant>
#include <QEvent>
#include <QList>
#include <QPalette>
#include <QWebEngineScriptCollection>

namespace corvane::app::desktop {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kScriptName = "corvane-color-scheme";

// The portal's answer; nullopt when there is no portal (no session bus, no such service or key,
// no answer in time).
std::optional<uint> portal_color_scheme(const QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage read =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kSettings), QStringLiteral("Read"));
    read << QLatin1String(kNamespace) << QLatin1String(kKey);
    const QDBusMessage reply = bus.call(read, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return portal_scheme_value(reply.arguments().constFirst());
}

bool palette_is_dark() {
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

// 1 dark, 2 light; anything else (no preference, no portal) leaves it to the palette.
bool prefers_dark(std::optional<uint> scheme) {
    if (scheme == 1u) return true;
    if (scheme == 2u) return false;
    return palette_is_dark();
}

}  // namespace

std::optional<uint> portal_scheme_value(QVariant value) {
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

bool system_prefers_dark(const QDBusConnection& bus) {
    return prefers_dark(portal_color_scheme(bus));
}

QString color_scheme_script(bool dark) {
    // At document creation the root element may not exist yet: then it is set as it appears.
    return QStringLiteral(
               "(() => {"
               "  const set = () => document.documentElement.setAttribute('data-color-scheme', "
               "'%1');"
               "  if (document.documentElement) { set(); return; }"
               "  const watch = new MutationObserver(() => {"
               "    if (document.documentElement) { watch.disconnect(); set(); }"
               "  });"
               "  watch.observe(document, {childList: true});"
               "})();")
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

Appearance::Appearance(const QDBusConnection& bus, QObject* parent)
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

void Appearance::follow_on(QWebEnginePage* page) {
    page_ = page;
    tell_page();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // The palette decides only where the portal gives no answer; system_prefers_dark asks it first.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        update(system_prefers_dark(bus_));
    }
    return false;
}

void Appearance::on_setting_changed(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].toString() != QLatin1String(kNamespace) ||
        args[1].toString() != QLatin1String(kKey)) {
        return;
    }
    update(prefers_dark(portal_scheme_value(args[2])));
}

void Appearance::update(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    tell_page();
    Q_EMIT changed(dark);
}

void Appearance::tell_page() {
    if (page_ == nullptr) return;
    QWebEngineScriptCollection& scripts = page_->scripts();
    for (const QWebEngineScript& old : scripts.find(QLatin1String(kScriptName)))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(QLatin1String(kScriptName));
    script.setSourceCode(color_scheme_script(dark_));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
    // The document already there. A page not loaded yet or discarded has none: asking it to run a
    // script would start a renderer for an empty document.
    if (page_->url().isEmpty() ||
        page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        return;
    }
    page_->runJavaScript(color_scheme_script(dark_), QWebEngineScript::ApplicationWorld);
}

}  // namespace corvane::app::desktop
