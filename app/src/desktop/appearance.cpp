#include "appearance.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusVariant>
#include <QEvent>
#include <QList>
#include <QPalette>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>
#include <cstdint>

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

// The X server fills a window with its background pixel when it maps it, before the program has
// painted anything; Qt's windows have none, which shows as black. A TrueColor visual, as a
// desktop's, takes the colour's red, green and blue as the pixel.
void fill_x11_window(QWidget& window, const QColor& colour) {
    auto* x11 =
        qApp == nullptr ? nullptr : qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
    if (connection == nullptr) return;
    const std::uint32_t pixel = colour.rgb() & 0xffffffU;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window.winId()),
                                 XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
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

QColor page_background(bool dark) {
    return dark ? QColor(0x17, 0x17, 0x1c) : QColor(0xf6, 0xf6, 0xf8);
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
    // A discarded page is told when it comes back, before its new document is created.
    connect(page, &QWebEnginePage::lifecycleStateChanged, this,
            [this](QWebEnginePage::LifecycleState state) {
                if (state == QWebEnginePage::LifecycleState::Active && page_told_ != dark_)
                    tell_page();
            });
    // The page told just as it came back may have had no document to run the script in yet, and
    // its new document may have been created before the script changed: each loaded document is
    // told once more.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        // A discard also ends a load: a page that is no longer active has no document to tell.
        if (page_ != nullptr && page_told_ &&
            page_->lifecycleState() == QWebEnginePage::LifecycleState::Active) {
            page_->runJavaScript(color_scheme_script(*page_told_),
                                 QWebEngineScript::ApplicationWorld);
        }
    });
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
    // Changing a discarded page's scripts keeps memory that is never given back, change after
    // change: the scheme waits until the page is active again.
    if (page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) return;
    page_told_ = dark_;
    // Until the page paints, the window shows these: the engine's default is white.
    page_->setBackgroundColor(page_background(dark_));
    if (QWebEngineView* view = QWebEngineView::forPage(page_)) {
        QWidget* window = view->window();
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, page_background(dark_));
        window->setPalette(palette);
        fill_x11_window(*window, page_background(dark_));
    }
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
    // The document already there. A page not loaded yet or frozen has none to tell now: asking it
    // to run a script would start a renderer for an empty document.
    if (page_->url().isEmpty() ||
        page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        return;
    }
    page_->runJavaScript(color_scheme_script(dark_), QWebEngineScript::ApplicationWorld);
}

}  // namespace corvane::app::desktop
