// The desktop's appearance: whether it prefers a dark colour scheme, read at start, followed while
// the program runs, and told to the page (the tray's host follows changed()).
#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <optional>

namespace corvane::app::desktop {

// The desktop portal's colour-scheme value (0 no preference, 1 prefer dark, 2 prefer light) in a
// reply to Read or a SettingChanged argument: the number comes wrapped in variants, once or twice
// depending on the portal's version. Nullopt when there is no number inside.
std::optional<uint> portal_scheme_value(QVariant value);

// Whether the system prefers a dark colour scheme: the desktop's own setting where the desktop
// portal publishes it (org.freedesktop.appearance color-scheme: 1 dark, 2 light), else whether the
// application palette is a dark one (window colour darker than its text). Needs the QApplication.
// Waits at most half a second for `bus` (the session bus).
bool system_prefers_dark(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The page's own background in each scheme (`--bg` of ui/styles.css, which a test holds it to):
// what the window and the view show before the page has painted, so that no white appears.
QColor page_background(bool dark);

// The script, run in the program's own script world (the page's script cannot see or change it),
// that sets the page's scheme as data-color-scheme="dark" or "light" on the document's root
// element, which the page's style honours.
QString color_scheme_script(bool dark);

// Follows the system's light or dark preference: the portal's SettingChanged signal for
// color-scheme where there is a portal, else the application palette (its change event). The first
// reading is system_prefers_dark(bus). Needs the QApplication; lives on the UI thread.
class Appearance final : public QObject {
    Q_OBJECT
  public:
    explicit Appearance(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                        QObject* parent = nullptr);

    bool dark() const { return dark_; }

    // Tells `page` the scheme from now on: at the creation of each of its documents (a reload, a
    // discarded page brought back) and at once on every change; the page's background colour and
    // that of its view's window follow it (page_background). While the page is discarded,
    // changes are only remembered: the scheme of the moment is told once, when it is active again.
    void follow_on(QWebEnginePage* page);

  Q_SIGNALS:
    // Emitted once for each change of dark(), with the new value.
    void changed(bool dark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private Q_SLOTS:
    void on_setting_changed(const QDBusMessage& message);

  private:
    void update(bool dark);
    void tell_page();

    QDBusConnection bus_;
    bool dark_ = false;
    QPointer<QWebEnginePage> page_;
    // The scheme the page's script last carried; nullopt before it was first told.
    std::optional<bool> page_told_;
};

}  // namespace corvane::app::desktop
