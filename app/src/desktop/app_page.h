// The web page of the main window: it only ever shows the embedded page.
#pragma once

#include <QWebEnginePage>

namespace corvane::app::desktop {

// Accepts a navigation only to the page scheme; links, redirects and typed URLs to anything else
// are refused, and the page cannot open windows (createWindow keeps its default: none).
class AppPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace corvane::app::desktop
