/*
 * Tests QtSetupHost, which builds the tray from the host's setup calls: menu items in order, then
 * the menu, then the tray icon from its spec. Chosen items report their ids to the spec's menu
 * handler. The icon gets the tooltip and the menu, and it is a mask only where the system
 * recolours templates. Building the icon without a menu fails. Tray activations reach the spec's
 * tray handler, where only a left-click trigger toggles the window. Tray image bytes that do not
 * decode end the process with code 101 after the immediate-exit cleanup has run.
 */
#include "qt_setup_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "corvane/app/tray.h"
#include "immediate_exit.h"
#include "main_window.h"
#include "qt_application.h"
#include "qt_tray.h"
#include "tray_icon_image.h"

namespace corvane::app::desktop {
namespace {

using SetupHostTest = AppFixture;

TEST_F(SetupHostTest, MenuItemsKeepTheirOrderAndReportTheirIds) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu_item({"open", "Open Corvane"}));
    ASSERT_TRUE(host.create_menu_item({"quit", "Quit"}));
    ASSERT_TRUE(host.create_menu());
    std::vector<std::string> chosen;
    // Tooltip, true, a menu handler that records each chosen id, and no tray handler.
    TrayIconSpec spec{"Corvane",
                      true,
                      [&chosen](Application&, const MenuEvent& e) { chosen.push_back(e.id); },
                      {}};
    ASSERT_TRUE(host.build_tray_icon(spec));

    const QList<QAction*> actions = host.tray().menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open Corvane"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Quit"));
    // Menu items get no keyboard shortcut.
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    // Triggered in reverse order, so the recorded ids follow the action triggered, not the order
    // of creation.
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open"}));
}

TEST_F(SetupHostTest, TheTrayIconIsATemplateWithItsTooltipAndMenu) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu_item({"open", "Open Corvane"}));
    ASSERT_TRUE(host.create_menu());
    ASSERT_TRUE(host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}}));
    QSystemTrayIcon* tray = host.tray().icon();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Corvane"));
    // The icon is a mask exactly when the system recolours templates itself.
    EXPECT_EQ(tray->icon().isMask(), system_recolours_templates());
    EXPECT_EQ(tray->contextMenu(), host.tray().menu());
}

TEST_F(SetupHostTest, NoTrayIconWithoutItsMenu) {
    QtSetupHost host(app, tray_png());
    // create_menu was never called, so building fails and no QSystemTrayIcon is made.
    EXPECT_FALSE(host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}}));
    EXPECT_EQ(host.tray().icon(), nullptr);
}

TEST_F(SetupHostTest, AClickOnTheTrayToggleTheWindow) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu());
    // The host's own menu and tray handlers, so the toggling seen here is the application's.
    ASSERT_TRUE(host.build_tray_icon(TrayIconSpec{"Corvane", true, on_menu_event, on_tray_event}));
    QSystemTrayIcon* tray = host.tray().icon();
    // The window starts hidden, so the first trigger shows it.
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    Q_EMIT tray->activated(QSystemTrayIcon::Context);
    Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(window.isVisible()) << "only the left click acts";
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
}

TEST(SetupHostDeathTest, AnUndecodableTrayImageStopsTheProgramAfterItsCleanup) {
    // The threadsafe style re-executes the test binary to run the statement in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected stderr has the decode failure and then the cleanup's line, so cleanup must run
    // after the failure and before the exit with 101.
    EXPECT_EXIT(
        {
            // Stands for removing the single-instance socket, which every way out must do.
            set_immediate_exit_cleanup([] { std::fputs("cleaned up\n", stderr); });
            MainWindow window(kSpec, new QWidget);
            QtApplication app(&window, std::make_unique<UnusedAutostart>());
            QtSetupHost host(app, QByteArray("not a png"));
            (void)host.create_menu();
            (void)host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}});
        },
        testing::ExitedWithCode(101), "tray icon bytes decode\ncleaned up");
}

}  // namespace
}  // namespace corvane::app::desktop
