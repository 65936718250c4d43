// The custom URL scheme that serves the main window's page from the files compiled into the module.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <map>

namespace corvane::app::desktop {

// "corvane": the page lives at corvane://app/index.html.
inline constexpr char kPageScheme[] = "corvane";
inline constexpr char kPageHost[] = "app";

// One embedded page file: its MIME type and its bytes.
struct EmbeddedFile {
    QByteArray mime;
    QByteArray bytes;
};

// The embedded files by key ("/index.html", "/styles.css", "/icon.png", "/app.js").
using EmbeddedFiles = std::map<QString, EmbeddedFile>;

// The URL of the window's page.
QString page_url();

// Registers the scheme with the web engine. Must run before the QApplication is constructed,
// once per process.
void register_page_scheme();

// `html` with a <meta http-equiv="Content-Security-Policy"> carrying `policy` placed right after
// the opening <head> tag (or at the very start when there is none), so that it governs every load
// of the document. The web engine of this Qt version gives custom-scheme replies no response
// headers.
QByteArray with_policy(const QByteArray& html, const QByteArray& policy);

// Serves GET requests for corvane://app/<key> from `files` and fails everything else with
// UrlNotFound (unknown key, other host) or RequestDenied (other method). HTML documents are served
// with the policy in place. Runs on the UI thread; the table is read-only once made.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    PageSchemeHandler(EmbeddedFiles files, QByteArray policy, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    EmbeddedFiles files_;
    QByteArray policy_;
};

// Blocks every request of the profile whose scheme is not the page scheme: the page may reach
// nothing outside the embedded files. Called by the web engine on its IO thread; keeps no state.
class PageRequestGuard final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace corvane::app::desktop
