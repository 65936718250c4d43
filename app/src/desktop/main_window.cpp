#include "main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace corvane::app::desktop {

MainWindow::MainWindow(const WindowSpec& spec, QWidget* content, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(spec.title);
    setObjectName(spec.label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Content size in logical pixels; no maximum, no position: the system places the window.
    resize(spec.width, spec.height);
    setMinimumSize(spec.min_width, spec.min_height);
    setVisible(spec.visible);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_event_)
        on_event_(WindowEvent{WindowEventKind::CloseRequested, [event] { event->ignore(); }});
}

WindowResult QtWindow::unminimize() {
    widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    return {};
}

WindowResult QtWindow::minimize() {
    // A hidden window is mapped iconic: the window manager puts it in the task bar without
    // showing it.
    widget_->showMinimized();
    return {};
}

WindowResult QtWindow::show() {
    widget_->show();
    return {};
}

WindowResult QtWindow::hide() {
    widget_->hide();
    return {};
}

WindowResult QtWindow::set_focus() {
    widget_->raise();
    widget_->activateWindow();
    return {};
}

Query QtWindow::is_minimized() {
    return widget_->isMinimized();
}

Query QtWindow::is_visible() {
    return widget_->isVisible();
}

}  // namespace corvane::app::desktop
