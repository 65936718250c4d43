#include "qt_application.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "immediate_exit.h"

namespace corvane::app::desktop {

QtApplication::QtApplication(MainWindow* main, std::unique_ptr<AutostartService> autostart,
                             std::function<void()> before_exit)
    : main_(std::string(kMainWindow), main),
      autostart_(std::move(autostart)),
      before_exit_(std::move(before_exit)) {}

Window* QtApplication::window(std::string_view label) {
    return label == main_.label() ? &main_ : nullptr;
}

void QtApplication::exit(int code) {
    if (before_exit_) before_exit_();
    QCoreApplication::exit(code);
}

QtSetupHost::QtSetupHost(QtApplication& app, QByteArray tray_png, QObject* parent)
    : QObject(parent), app_(app), tray_png_(std::move(tray_png)) {}

QtSetupHost::~QtSetupHost() = default;

Expected<void, std::string> QtSetupHost::create_menu_item(const MenuItemSpec& item) {
    if (item.id.empty()) return unexpected(std::string("a menu item needs an id"));
    items_.push_back(item);
    return {};
}

Expected<void, std::string> QtSetupHost::create_menu() {
    menu_ = std::make_unique<QMenu>();
    for (const MenuItemSpec& item : items_) {
        QAction* action = menu_->addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (spec_.on_menu) spec_.on_menu(app_, MenuEvent{id});
        });
    }
    return {};
}

Expected<void, std::string> QtSetupHost::build_tray_icon(const TrayIconSpec& spec) {
    if (!menu_) return unexpected(std::string("the tray icon needs its menu first"));
    if (!tray_image_.loadFromData(tray_png_, "PNG")) {
        std::fputs("tray icon bytes decode\n", stderr);
        exit_immediately(101);
    }
    spec_ = spec;
    tray_ = new QSystemTrayIcon(current_icon(), this);
    tray_->setToolTip(QString::fromStdString(spec.tooltip));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &QtSetupHost::on_activated);
    // The X11 tray's icon is a widget of this process, created and recreated as tray hosts come
    // and go: its mouse events are watched wherever it appears.
    qApp->installEventFilter(this);
    tray_->show();
    return {};
}

void QtSetupHost::follow_appearance(bool dark) {
    dark_ = dark;
    if (tray_ != nullptr) tray_->setIcon(current_icon());
}

QIcon QtSetupHost::current_icon() const {
    return tray_icon_for(tray_image_, spec_.icon_as_template, system_recolours_templates(), dark_);
}

namespace {

// The X11 tray's embedded icon: Qt's private widget class for it.
bool is_x11_tray_icon(const QObject* object) {
    return object != nullptr && object->isWidgetType() && object->inherits("QSystemTrayIconSys");
}

bool x11_tray_icon_exists() {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return is_x11_tray_icon(w); });
}

}  // namespace

bool QtSetupHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return false;
    }
    if (!is_x11_tray_icon(watched)) return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const auto* icon = static_cast<const QWidget*>(watched);
    const bool over = icon->rect().contains(mouse->position().toPoint());
    if (auto tray_event = clicks_.on_mouse(event->type(), mouse->button(), over))
        report(*tray_event);
    return false;  // Qt still opens the context menu on the right button's press
}

void QtSetupHost::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // On the X11 tray Qt activates on the press; that icon's own mouse events report instead.
    if (x11_tray_icon_exists()) return;
    report(tray_event_for(reason));
}

void QtSetupHost::report(const TrayEvent& event) {
    if (spec_.on_tray) spec_.on_tray(app_, event);
}

std::optional<TrayEvent> TrayClicks::on_mouse(QEvent::Type type, Qt::MouseButton button,
                                              bool over_icon) {
    MouseButton which = MouseButton::Left;
    switch (button) {
        case Qt::LeftButton:
            break;
        case Qt::RightButton:
            which = MouseButton::Right;
            break;
        case Qt::MiddleButton:
            which = MouseButton::Middle;
            break;
        default:
            return std::nullopt;  // other buttons mean nothing to the tray
    }
    switch (type) {
        case QEvent::MouseButtonPress:
            if (which == MouseButton::Left) pressed_ = TrayEventKind::Click;
            return TrayEvent{TrayEventKind::Click, which, ButtonState::Down};
        case QEvent::MouseButtonDblClick:
            if (which == MouseButton::Left) pressed_ = TrayEventKind::DoubleClick;
            return TrayEvent{TrayEventKind::DoubleClick, which, ButtonState::Down};
        case QEvent::MouseButtonRelease:
            break;
        default:
            return std::nullopt;
    }
    if (which != MouseButton::Left) return TrayEvent{TrayEventKind::Click, which, ButtonState::Up};
    const std::optional<TrayEventKind> pressed = std::exchange(pressed_, std::nullopt);
    // A release without its press (the press went elsewhere) or away from the icon is no click.
    if (!pressed || !over_icon) return std::nullopt;
    return TrayEvent{*pressed, MouseButton::Left, ButtonState::Up};
}

bool system_recolours_templates() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QIcon tray_icon_for(const QImage& mask, bool as_template, bool recolours_templates, bool dark) {
    if (as_template && recolours_templates) {
        QIcon icon(QPixmap::fromImage(mask));
        icon.setIsMask(true);
        return icon;
    }
    // The template's shapes keep their alpha; only the colour changes.
    QImage tinted = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), dark ? QColor(Qt::white) : QColor(Qt::black));
    painter.end();
    return QIcon(QPixmap::fromImage(tinted));
}

TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return {TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::DoubleClick:
            return {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::MiddleClick:
            return {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::Unknown:
            break;
    }
    // The context menu opens itself; the click handler only sees that the right button was used.
    return {TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
}

}  // namespace corvane::app::desktop
