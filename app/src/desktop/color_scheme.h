// Whether the desktop prefers a dark appearance, followed while the program runs.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace corvane::app::desktop {

// Follows the system's light or dark preference: the desktop portal's colour-scheme setting where
// there is a portal (its SettingChanged signal), else the application palette (its change event).
// The first reading is system_prefers_dark(bus). Needs the QApplication; lives on the UI thread.
class ColorSchemeWatcher final : public QObject {
    Q_OBJECT
  public:
    explicit ColorSchemeWatcher(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    bool dark() const { return dark_; }

  Q_SIGNALS:
    // Emitted once for each change of dark(), with the new value.
    void changed(bool dark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private Q_SLOTS:
    void on_setting_changed(const QDBusMessage& message);

  private:
    void update(bool dark);

    QDBusConnection bus_;
    bool dark_ = false;
};

}  // namespace corvane::app::desktop
