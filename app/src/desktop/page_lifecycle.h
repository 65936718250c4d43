// The page lives only while the window is shown.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

namespace corvane::app::desktop {

// Keeps `page` alive only while `view` (the widget that shows it) is visible. The page is loaded
// from `url` when the view is first shown, not before: a program started into the tray runs no
// renderer until the window is shown. Whenever the view is hidden, the page is discarded (its
// renderer process ends and its document with it); when shown again, the engine loads it afresh,
// and the page starts as it does at its first load (it reads the status at once and polls it
// again). The web channel stays set on the page and serves the new document. UI thread only; a
// child of the view or shorter-lived.
class PageLifecycle final : public QObject {
    Q_OBJECT
  public:
    PageLifecycle(QWidget* view, QWebEnginePage* page, QUrl url, QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_shown();
    void on_hidden();

    QPointer<QWidget> view_;
    QPointer<QWebEnginePage> page_;
    QUrl url_;
    bool loaded_ = false;
};

}  // namespace corvane::app::desktop
