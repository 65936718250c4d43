// The page's light or dark colour scheme, following the desktop while the program runs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>

namespace corvane::app::desktop {

// The web engine takes its preferred colour scheme once, when it starts (follow_color_scheme). A
// later change of the desktop's preference reaches the page as the DevTools protocol's media
// emulation of prefers-color-scheme, sent through a DevTools page of the program's own: created at
// the first change only, never shown, on an off-the-record profile of its own (the page's profile
// refuses every request but the page's scheme). The emulation is checked against the page's own
// answer and sent again until it holds. Lives on the UI thread, as a child of the page or shorter.
class PageColorScheme final : public QObject {
    Q_OBJECT
  public:
    // `engine_dark`: the scheme the engine was started with.
    PageColorScheme(QWebEnginePage* page, bool engine_dark, QObject* parent = nullptr);
    ~PageColorScheme() override;

  public Q_SLOTS:
    void follow(bool dark);

  private:
    void send();
    void check();

    QPointer<QWebEnginePage> page_;
    bool wanted_;
    bool engine_dark_;
    std::unique_ptr<QWebEngineProfile> profile_;
    QWebEnginePage* devtools_ = nullptr;
    bool frontend_ready_ = false;
    int attempts_ = 0;
    int message_id_ = 1'000'000;
};

}  // namespace corvane::app::desktop
