// The main window: a top-level widget holding the page's web view, and its adapter for the host's
// Window interface.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app_config.h"
#include "corvane/app/application.h"

namespace corvane::app::desktop {

// Made from the window spec around `content` (the web view), which it takes over. A close request
// goes to the event handler as CloseRequested; the close is accepted unless the handler cancels
// it. Lives until the program ends. UI thread only.
class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    using EventHandler = std::function<void(const WindowEvent&)>;

    MainWindow(const WindowSpec& spec, QWidget* content, QWidget* parent = nullptr);

    void set_event_handler(EventHandler on_event) { on_event_ = std::move(on_event); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    EventHandler on_event_;
};

// The host's view of one Qt window. Window requests never fail in Qt; the queries answer from the
// widget's state.
class QtWindow final : public Window {
  public:
    QtWindow(std::string label, QWidget* widget) : label_(std::move(label)), widget_(widget) {}

    std::string_view label() const override { return label_; }
    WindowResult unminimize() override;
    WindowResult minimize() override;
    WindowResult show() override;
    WindowResult hide() override;
    WindowResult set_focus() override;
    Query is_minimized() override;
    Query is_visible() override;

  private:
    std::string label_;
    QWidget* widget_;
};

}  // namespace corvane::app::desktop
