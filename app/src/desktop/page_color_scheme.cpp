#include "page_color_scheme.h"

#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>

namespace corvane::app::desktop {
namespace {

// How often an emulation that did not hold yet is sent again, and for how long (the frontend
// sets up its own emulation state once after it loads and may undo an early one).
constexpr int kCheckMs = 250;
constexpr int kAttempts = 40;

}  // namespace

PageColorScheme::PageColorScheme(QWebEnginePage* page, bool engine_dark, QObject* parent)
    : QObject(parent), page_(page), wanted_(engine_dark), engine_dark_(engine_dark) {}

PageColorScheme::~PageColorScheme() {
    // A page must go before its profile.
    delete devtools_;
    profile_.reset();
}

void PageColorScheme::follow(bool dark) {
    wanted_ = dark;
    attempts_ = 0;
    if (page_ == nullptr) return;
    if (devtools_ == nullptr) {
        if (dark == engine_dark_) return;  // nothing to emulate yet
        profile_ = std::make_unique<QWebEngineProfile>();
        devtools_ = new QWebEnginePage(profile_.get());
        connect(devtools_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            frontend_ready_ = ok;
            if (ok) send();
        });
        page_->setDevToolsPage(devtools_);
        return;
    }
    if (frontend_ready_) send();
}

void PageColorScheme::send() {
    if (devtools_ == nullptr) return;
    // The frontend answers ids it did not send with a console complaint and nothing else.
    const QString message =
        QStringLiteral(
            "InspectorFrontendHost.sendMessageToBackend(JSON.stringify({id: %1, method: "
            "'Emulation.setEmulatedMedia', params: {features: [{name: 'prefers-color-scheme', "
            "value: '%2'}]}}))")
            .arg(++message_id_)
            .arg(wanted_ ? QStringLiteral("dark") : QStringLiteral("light"));
    devtools_->runJavaScript(message);
    ++attempts_;
    QTimer::singleShot(kCheckMs, this, &PageColorScheme::check);
}

void PageColorScheme::check() {
    if (page_ == nullptr) return;
    const bool wanted = wanted_;
    // Asked in a world of the program's own: the page's script sees nothing of it.
    page_->runJavaScript(QStringLiteral("matchMedia('(prefers-color-scheme: dark)').matches"),
                         QWebEngineScript::ApplicationWorld,
                         [this, wanted](const QVariant& result) {
                             if (wanted != wanted_) return;  // a newer change has its own checks
                             if (result.toBool() != wanted && attempts_ < kAttempts) send();
                         });
}

}  // namespace corvane::app::desktop
