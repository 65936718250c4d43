#include "qt_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "corvane/app/tray.h"
#include "corvane/app/window_events.h"
#include "immediate_exit.h"
#include "main_window.h"
#include "qt_setup_host.h"
#include "tray_clicks.h"
#include "tray_icon_image.h"

namespace corvane::app::desktop {
namespace {

// A start-at-login service that is never asked anything in these tests.
class UnusedAutostart final : public AutostartService {
  public:
    Expected<bool, std::string> is_enabled() override { return unexpected(std::string("unused")); }
    Expected<void, std::string> enable() override { return unexpected(std::string("unused")); }
    Expected<void, std::string> disable() override { return unexpected(std::string("unused")); }
};

QByteArray tray_png() {
    QFile file(QStringLiteral(":/corvane/icons/tray-template.png"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

const WindowSpec kSpec{
    QStringLiteral("main"), QStringLiteral("Corvane"), 520, 700, 400, 560, false};

struct Fixture : testing::Test {
    MainWindow window{kSpec, new QWidget};
    QtApplication app{&window, std::make_unique<UnusedAutostart>()};

    void TearDown() override { window.hide(); }
};

using MainWindowTest = Fixture;

TEST_F(MainWindowTest, IsCreatedHiddenAtItsConfiguredSizes) {
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(window.size(), QSize(520, 700));
    EXPECT_EQ(window.minimumSize(), QSize(400, 560));
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(MainWindowTest, TheHostsCloseHandlerKeepsTheWindowInsteadOfClosing) {
    window.set_event_handler([this](const WindowEvent& event) {
        on_window_event(app, *app.window(kMainWindow), event);
    });
    window.show();
    EXPECT_FALSE(window.close()) << "the close was cancelled";
    // The offscreen platform has no tray: the window goes to the task bar, not out of reach.
    ASSERT_FALSE(app.tray_available());
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(MainWindowTest, ACloseNobodyCancelsGoesThrough) {
    int seen = 0;
    window.set_event_handler([&seen](const WindowEvent& event) {
        EXPECT_EQ(event.kind, WindowEventKind::CloseRequested);
        ++seen;
    });
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(seen, 1);
}

using QtApplicationTest = Fixture;

TEST_F(QtApplicationTest, FindsOnlyTheMainWindow) {
    ASSERT_NE(app.window("main"), nullptr);
    EXPECT_EQ(app.window("main")->label(), "main");
    EXPECT_EQ(app.window("Main"), nullptr);
    EXPECT_EQ(app.window(""), nullptr);
}

TEST_F(QtApplicationTest, WindowRequestsActOnTheWidget) {
    Window& w = *app.window("main");
    ASSERT_TRUE(w.show());
    EXPECT_EQ(w.is_visible().value(), true);
    window.showMinimized();
    EXPECT_EQ(w.is_minimized().value(), true);
    ASSERT_TRUE(w.unminimize());
    EXPECT_EQ(w.is_minimized().value(), false);
    ASSERT_TRUE(w.set_focus());
    ASSERT_TRUE(w.hide());
    EXPECT_EQ(w.is_visible().value(), false);
}

TEST_F(QtApplicationTest, ShowMainBringsAHiddenWindowForward) {
    show_main(app);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(QtApplicationTest, ExitEndsTheEventLoopWithTheCode) {
    QTimer::singleShot(0, &window, [this] { app.exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
}

TEST(QtApplicationExit, StopsWhatItWasGivenWhileTheLoopStillRuns) {
    MainWindow window(kSpec, new QWidget);
    std::vector<int> stops_in_loop;  // the event-loop depth at each stop
    QtApplication app(&window, std::make_unique<UnusedAutostart>(),
                      [&] { stops_in_loop.push_back(QThread::currentThread()->loopLevel()); });
    QTimer::singleShot(0, &window, [&app] { app.exit(3); });
    EXPECT_EQ(QApplication::exec(), 3);
    EXPECT_EQ(stops_in_loop, std::vector<int>{1});
}

using SetupHostTest = Fixture;

TEST_F(SetupHostTest, MenuItemsKeepTheirOrderAndReportTheirIds) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu_item({"open", "Open Corvane"}));
    ASSERT_TRUE(host.create_menu_item({"quit", "Quit"}));
    ASSERT_TRUE(host.create_menu());
    std::vector<std::string> chosen;
    TrayIconSpec spec{"Corvane",
                      true,
                      [&chosen](Application&, const MenuEvent& e) { chosen.push_back(e.id); },
                      {}};
    ASSERT_TRUE(host.build_tray_icon(spec));

    const QList<QAction*> actions = host.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open Corvane"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Quit"));
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open"}));
}

TEST_F(SetupHostTest, TheTrayIconIsATemplateWithItsTooltipAndMenu) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu_item({"open", "Open Corvane"}));
    ASSERT_TRUE(host.create_menu());
    ASSERT_TRUE(host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}}));
    QSystemTrayIcon* tray = host.tray_icon();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Corvane"));
    EXPECT_EQ(tray->icon().isMask(), system_recolours_templates());
    EXPECT_EQ(tray->contextMenu(), host.menu());
}

QImage template_image() {
    QImage image;
    EXPECT_TRUE(image.loadFromData(tray_png(), "PNG"));
    return image;
}

QImage pixels_of(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_FALSE(sizes.isEmpty());
    return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.constFirst()).toImage();
}

// The contrast ratio of two colours by their relative luminance (1 to 21; text wants 4.5, large
// shapes 3).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How much of the icon shows on a panel of colour `panel`: the share of the template's shapes
// (its pixels at least half opaque) whose pixel, laid over the panel, stands out from it at 3:1 or
// more, or is edged within two pixels by one that does.
double visible_share(const QImage& icon, const QImage& mask, const QColor& panel) {
    QImage over(icon.size(), QImage::Format_ARGB32);
    over.fill(panel);
    QPainter painter(&over);
    painter.drawImage(0, 0, icon);
    painter.end();
    const auto stands_out = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < over.width() && y < over.height() &&
               contrast(over.pixelColor(x, y), panel) >= 3;
    };
    int shapes = 0;
    int shown = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelColor(x, y).alpha() < 128) continue;
            ++shapes;
            bool seen = false;
            for (int dy = -2; dy <= 2 && !seen; ++dy) {
                for (int dx = -2; dx <= 2 && !seen; ++dx) seen = stands_out(x + dx, y + dy);
            }
            shown += seen ? 1 : 0;
        }
    }
    return shapes == 0 ? 0 : static_cast<double>(shown) / shapes;
}

// The colour of the shapes themselves: the icon where the template is fully opaque.
QColor glyph_colour(const QImage& icon, const QImage& mask) {
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelColor(x, y).alpha() < 255) continue;
            const QColor c = icon.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            ++n;
        }
    }
    if (n == 0) return {};
    return QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n),
                            static_cast<float>(b / n));
}

TEST(TrayIconFor, StaysVisibleOnBlackAndWhitePanelsWhereThePanelTellsNothing) {
    const QImage mask = template_image();
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    ASSERT_LT(glyph_colour(mask, mask).lightness(), 64) << "the template image is black";
    // The measure itself: the template as it is would not show on a black panel.
    EXPECT_LT(visible_share(mask, mask, black), 0.01);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark desktop" : "light desktop");
        const QIcon icon = tray_icon_for(mask, /*as_template=*/true, false, dark);
        EXPECT_FALSE(icon.isMask());
        EXPECT_EQ(icon.name(), QLatin1String(kTrayIconName));
        const QImage image = pixels_of(icon);
        ASSERT_EQ(image.size(), mask.size());
        EXPECT_GT(visible_share(image, mask, black), 0.95);
        EXPECT_GT(visible_share(image, mask, white), 0.95);
        // The shapes themselves are light on a dark desktop and dark on a light one.
        EXPECT_EQ(glyph_colour(image, mask).lightness() > 128, dark);
    }
}

TEST(TrayIconFor, TakesThePanelsForegroundWhereThePanelTellsIt) {
    const QImage mask = template_image();
    const QColor amber(0xff, 0xc0, 0x20);
    for (const bool dark : {false, true}) {
        const QImage image = pixels_of(tray_icon_for(mask, true, false, dark, amber));
        EXPECT_EQ(glyph_colour(image, mask).name(), amber.name());
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                ASSERT_EQ(image.pixelColor(x, y).alpha(), mask.pixelColor(x, y).alpha())
                    << "the same shapes, no edge";
            }
        }
    }
}

TEST(TrayIconFor, IsTheTemplateWhereTheSystemRecoloursTemplates) {
    const QImage mask = template_image();
    for (const bool dark : {false, true}) {
        const QIcon icon = tray_icon_for(mask, true, /*recolours_templates=*/true, dark);
        EXPECT_TRUE(icon.isMask());
        EXPECT_EQ(pixels_of(icon), mask.convertToFormat(pixels_of(icon).format()));
    }
}

TEST_F(SetupHostTest, TheTrayIconFollowsTheDesktopsAppearance) {
    if (system_recolours_templates()) GTEST_SKIP() << "the system recolours the template itself";
    const QImage mask = template_image();
    QtSetupHost host(app, tray_png());
    host.follow_appearance(true);
    ASSERT_TRUE(host.create_menu());
    ASSERT_TRUE(host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}}));
    const auto lightness = [&] {
        return glyph_colour(pixels_of(host.tray_icon()->icon()), mask).lightness();
    };
    EXPECT_GT(lightness(), 200) << "light on a dark desktop";
    host.follow_appearance(false);
    EXPECT_LT(lightness(), 64) << "dark on a light desktop";
    host.follow_appearance(true);
    EXPECT_GT(lightness(), 200);
}

TEST_F(SetupHostTest, NoTrayIconWithoutItsMenu) {
    QtSetupHost host(app, tray_png());
    EXPECT_FALSE(host.build_tray_icon(TrayIconSpec{"Corvane", true, {}, {}}));
    EXPECT_EQ(host.tray_icon(), nullptr);
}

TEST_F(SetupHostTest, AClickOnTheTrayToggleTheWindow) {
    QtSetupHost host(app, tray_png());
    ASSERT_TRUE(host.create_menu());
    ASSERT_TRUE(host.build_tray_icon(TrayIconSpec{"Corvane", true, on_menu_event, on_tray_event}));
    QSystemTrayIcon* tray = host.tray_icon();
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    Q_EMIT tray->activated(QSystemTrayIcon::Context);
    Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(window.isVisible()) << "only the left click acts";
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
}

TEST(TrayEventFor, AClickIsTheLeftButtonsRelease) {
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        TrayEventKind kind;
        MouseButton button;
    } rows[] = {
        {QSystemTrayIcon::Trigger, TrayEventKind::Click, MouseButton::Left},
        {QSystemTrayIcon::DoubleClick, TrayEventKind::DoubleClick, MouseButton::Left},
        {QSystemTrayIcon::MiddleClick, TrayEventKind::Click, MouseButton::Middle},
        {QSystemTrayIcon::Context, TrayEventKind::Click, MouseButton::Right},
        {QSystemTrayIcon::Unknown, TrayEventKind::Click, MouseButton::Right},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        const TrayEvent event = tray_event_for(row.reason);
        EXPECT_EQ(event.kind, row.kind);
        EXPECT_EQ(event.button, row.button);
        EXPECT_EQ(event.state, ButtonState::Up);
    }
}

// The X11 tray's own mouse events, in order, and what the host is told for each.
TEST(TrayClicks, OnlyAReleaseAfterItsPressOverTheIconIsAClick) {
    using T = QEvent::Type;
    constexpr T kPress = QEvent::MouseButtonPress;
    constexpr T kRelease = QEvent::MouseButtonRelease;
    constexpr T kDouble = QEvent::MouseButtonDblClick;
    struct Step {
        T type;
        Qt::MouseButton button;
        bool over;
    };
    const TrayEvent press{TrayEventKind::Click, MouseButton::Left, ButtonState::Down};
    const TrayEvent click{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
    const TrayEvent second{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Down};
    const TrayEvent second_up{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
    const TrayEvent right_down{TrayEventKind::Click, MouseButton::Right, ButtonState::Down};
    const TrayEvent right_up{TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::optional<TrayEvent>> told;
    } rows[] = {
        {"a press alone is only a press", {{kPress, Qt::LeftButton, true}}, {press}},
        {"press then release",
         {{kPress, Qt::LeftButton, true}, {kRelease, Qt::LeftButton, true}},
         {press, click}},
        {"released away from the icon",
         {{kPress, Qt::LeftButton, true}, {kRelease, Qt::LeftButton, false}},
         {press, std::nullopt}},
        {"a release without its press", {{kRelease, Qt::LeftButton, true}}, {std::nullopt}},
        {"one press, one click only",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, click, std::nullopt}},
        {"a double click is one click and a double click",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true},
          {kDouble, Qt::LeftButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, click, second, second_up}},
        {"the right button",
         {{kPress, Qt::RightButton, true}, {kRelease, Qt::RightButton, true}},
         {right_down, right_up}},
        {"a right release does not end a left press",
         {{kPress, Qt::LeftButton, true},
          {kRelease, Qt::RightButton, true},
          {kRelease, Qt::LeftButton, true}},
         {press, right_up, click}},
        {"other buttons mean nothing",
         {{kPress, Qt::BackButton, true}, {kRelease, Qt::BackButton, true}},
         {std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TrayClicks clicks;
        ASSERT_EQ(row.steps.size(), row.told.size());
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const std::optional<TrayEvent> got =
                clicks.on_mouse(row.steps[i].type, row.steps[i].button, row.steps[i].over);
            ASSERT_EQ(got.has_value(), row.told[i].has_value());
            if (!got) continue;
            EXPECT_EQ(got->kind, row.told[i]->kind);
            EXPECT_EQ(got->button, row.told[i]->button);
            EXPECT_EQ(got->state, row.told[i]->state);
        }
    }
}

TEST(SetupHostDeathTest, AnUndecodableTrayImageStopsTheProgramAfterItsCleanup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
