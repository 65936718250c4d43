// The main window and the Qt application over it, as the program makes them, for the adapters'
// tests; and the compiled tray image.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QWidget>
#include <memory>
#include <string>

#include "corvane/app/autostart.h"
#include "main_window.h"
#include "qt_application.h"

namespace corvane::app::desktop {

// A start-at-login service that is never asked anything in these tests.
class UnusedAutostart final : public AutostartService {
  public:
    Expected<bool, std::string> is_enabled() override { return unexpected(std::string("unused")); }
    Expected<void, std::string> enable() override { return unexpected(std::string("unused")); }
    Expected<void, std::string> disable() override { return unexpected(std::string("unused")); }
};

// The tray's template image as the module compiles it in.
inline QByteArray tray_png() {
    QFile file(QStringLiteral(":/corvane/icons/tray-template.png"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

inline const WindowSpec kSpec{
    QStringLiteral("main"), QStringLiteral("Corvane"), 520, 700, 400, 560, false};

struct AppFixture : testing::Test {
    MainWindow window{kSpec, new QWidget};
    QtApplication app{&window, std::make_unique<UnusedAutostart>()};

    void TearDown() override { window.hide(); }
};

}  // namespace corvane::app::desktop
