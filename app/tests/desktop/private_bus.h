// A D-Bus session bus of a test's own (dbus-daemon --session), ended with the object.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace corvane::app::desktop {

class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        if (process_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        process_.kill();
        process_.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when no bus could be started (no dbus-daemon).
    const QString& address() const { return address_; }

  private:
    QProcess process_;
    QString address_;
};

}  // namespace corvane::app::desktop
