// The page lives only while the window is shown.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

namespace corvane::app::desktop {

// Keeps `page` alive only while `view` (the widget that shows it) is visible. The page is loaded
// from `url` when the view is first shown, not before: a program started into the tray runs no
// renderer until the window is shown. Whenever the view is hidden, the page is discarded (its
// renderer process ends and its document with it); when shown again, the engine loads it afresh,
// and the page starts as it does at its first load (it reads the status at once and polls it
// again). The web channel stays set on the page and serves the new document.
//
// Until the reloaded page has painted, the view is covered with its last frame from before it
// was hidden, so that the window never shows an empty page. The frame is kept compressed while
// hidden, and is not used when the window's background (the colour scheme) or the view's size
// changed meanwhile: the view then shows its background until the page paints. UI thread only; a
// child of the view or shorter-lived.
class PageLifecycle final : public QObject {
    Q_OBJECT
  public:
    PageLifecycle(QWidget* view, QWebEnginePage* page, QUrl url, QObject* parent = nullptr);

    // The longest the cover stays when the page does not paint; a load that fails or a renderer
    // that ends takes it away at once.
    static constexpr int kCoverLimitMs = 3000;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_shown();
    void on_hidden();
    void keep_last_frame();
    void cover();
    void on_loaded(bool ok);
    void uncover();

    QPointer<QWidget> view_;
    QPointer<QWebEnginePage> page_;
    QUrl url_;
    bool loaded_ = false;

    // The last frame (PNG) and what it was painted for.
    QByteArray last_frame_;
    QSize last_size_;
    QColor last_background_;
    // Shows the last frame above the view's page while the page is loaded again.
    QPointer<QLabel> cover_;
    // The widget the engine paints the page into, watched for its first frame after the load.
    QPointer<QWidget> painter_;
    QTimer cover_limit_;
};

}  // namespace corvane::app::desktop
