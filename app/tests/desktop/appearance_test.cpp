/*
 * Tests the colour-scheme handling. `page_background` must match the stylesheet's --bg, and
 * `system_prefers_dark` reads the desktop portal's color-scheme setting over D-Bus, else the
 * palette. `portal_scheme_value` unwraps nested variants, and `color_scheme_script` names the
 * scheme for the page. The `Appearance` watcher emits `changed` on portal SettingChanged signals
 * and on palette changes. Bus tests run on a PrivateBus and are skipped when no dbus-daemon is
 * available.
 */
#include "appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <vector>

#include "private_bus.h"

namespace corvane::app::desktop {
namespace {

// The desktop portal's settings, answering one colour-scheme value, as the real portal does (a
// variant inside the variant).
// The colours the window shows before the page paints are the page's own: the style sheet's --bg
// in each scheme.
TEST(PageBackground, IsThePagesOwnBackgroundInEachScheme) {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/ui/styles.css"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString css = QString::fromUtf8(file.readAll());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Dots and brackets in the dark selector are escaped for the regex; the light selector is
        // plain `:root`.
        const QString block = dark ? QStringLiteral(R"(:root\[data-color-scheme="dark"\])")
                                   : QStringLiteral(R"(:root)");
        // The block must begin a line and be followed by " {", so the bare `:root` pattern cannot
        // match the dark block. It captures the first six-digit hex --bg before the closing brace.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(?:^|\\n)") + block +
                               QStringLiteral(R"( \{[^}]*--bg:\s*(#[0-9a-fA-F]{6});)"))
                .match(css);
        ASSERT_TRUE(match.hasMatch());
        // The capture is lowercased because QColor::name() yields lowercase #rrggbb.
        EXPECT_EQ(page_background(dark).name().toStdString(),
                  match.captured(1).toLower().toStdString());
    }
}

class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    explicit FakePortal(uint scheme) : scheme_(scheme) {}

  public Q_SLOTS:
    // Exported as a D-Bus method because it is a public slot and registration uses ExportAllSlots.
    // Any other namespace or key gets an empty variant.
    QDBusVariant Read(const QString& name_space, const QString& key) {
        if (name_space != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant());
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
    }

  private:
    uint scheme_;
};

TEST(SystemPrefersDark, FollowsTheDesktopPortalsColourSchemeElseThePalette) {
    PrivateBus bus;
    // GTEST_SKIP returns from the test, so nothing below runs without a bus.
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    const QDBusConnection reader =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    ASSERT_TRUE(reader.isConnected());

    // No portal on the bus: the offscreen platform's light palette decides.
    EXPECT_FALSE(system_prefers_dark(reader));

    const struct {
        uint scheme;
        bool dark;
    } rows[] = {{1, true}, {2, false}, {0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scheme);
        const QString name = QStringLiteral("portal%1").arg(row.scheme);
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), name);
        ASSERT_TRUE(service.isConnected());
        // The portal answers on a thread of its own: the reader blocks the test's thread.
        QThread thread;
        FakePortal portal(row.scheme);
        // The portal is moved to its own thread and that thread is started before registration, so
        // the object can answer while system_prefers_dark blocks this thread.
        portal.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        EXPECT_EQ(system_prefers_dark(reader), row.dark);

        // Teardown runs in the reverse order of setup. The thread is stopped last, so each row
        // starts with no portal on the bus.
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(name);
        thread.quit();
        thread.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
}

TEST(PortalSchemeValue, UnwrapsTheNumberFromItsVariants) {
    const QVariant once = QVariant::fromValue(QDBusVariant(2u));
    const QVariant twice = QVariant::fromValue(QDBusVariant(once));
    // A bare uint, one wrap and two wraps all yield the number; a string inside the variant or an
    // empty variant yields nullopt.
    EXPECT_EQ(portal_scheme_value(QVariant(1u)), 1u);
    EXPECT_EQ(portal_scheme_value(once), 2u);
    EXPECT_EQ(portal_scheme_value(twice), 2u);
    EXPECT_EQ(portal_scheme_value(QVariant::fromValue(QDBusVariant(QStringLiteral("dark")))),
              std::nullopt);
    EXPECT_EQ(portal_scheme_value(QVariant()), std::nullopt);
}

TEST(PageSchemeSource, NamesTheSchemeOnTheRootElement) {
    EXPECT_TRUE(color_scheme_script(true).contains(QStringLiteral("'data-color-scheme', 'dark'")));
    EXPECT_TRUE(
        color_scheme_script(false).contains(QStringLiteral("'data-color-scheme', 'light'")));
}

// Runs the event loop until `done` holds or `ms` have passed; tells whether it holds.
bool process_until(const std::function<bool()>& done, int ms = 5000) {
    // Polls in 20 ms event-loop slices. The final done() call gives the answer even if the
    // condition became true just as the deadline passed.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets pending events run for a moment: for checks that something did not happen.
void settle() {
    // The predicate never holds, so this always waits the full 300 ms, long enough for an unwanted
    // emission to show.
    process_until([] { return false; }, 300);
}

// A private bus with the watcher's connection and one connection that speaks as the portal.
class AppearanceTest : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, and TearDown still runs with null
        // connections.
        if (bus_.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
        // Named connections are shared by name in Qt, so TearDown drops the objects first and then
        // disconnects each name.
        watched_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("watched")));
        portal_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("portal")));
        ASSERT_TRUE(watched_->isConnected());
        ASSERT_TRUE(portal_->isConnected());
    }
    void TearDown() override {
        watched_.reset();
        portal_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("watched"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    // Sends SettingChanged from the portal's path and interface, with the value wrapped once in a
    // D-Bus variant.
    void emit_setting(const QString& name_space, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << name_space << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portal_->send(signal));
    }

    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> watched_;
    std::unique_ptr<QDBusConnection> portal_;
};

TEST_F(AppearanceTest, FollowsThePortalsColourSchemeSetting) {
    Appearance watcher(*watched_);
    std::vector<bool> seen;
    // Every `changed` emission is recorded so that each row can check the full history.
    QObject::connect(&watcher, &Appearance::changed, [&seen](bool dark) { seen.push_back(dark); });
    // No portal answers the first reading: the offscreen platform's light palette decides.
    EXPECT_FALSE(watcher.dark());

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString scheme = QStringLiteral("color-scheme");
    const struct {
        const char* what;
        QString name_space;
        QString key;
        uint value;
        bool dark;
        std::vector<bool> seen;  // every change told so far
    } rows[] = {
        {"prefer dark", appearance, scheme, 1, true, {true}},
        {"the same again tells nothing", appearance, scheme, 1, true, {true}},
        {"another key of the namespace",
         appearance,
         QStringLiteral("accent-color"),
         2,
         true,
         {true}},
        {"another namespace",
         QStringLiteral("org.gnome.desktop.interface"),
         scheme,
         2,
         true,
         {true}},
        {"prefer light", appearance, scheme, 2, false, {true, false}},
        {"dark again", appearance, scheme, 1, true, {true, false, true}},
        {"no preference: the light palette",
         appearance,
         scheme,
         0,
         false,
         {true, false, true, false}},
    };
    // A row that expects a new emission waits for it; a row that expects none waits a fixed time
    // so that a wrongly sent emission would be seen.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        emit_setting(row.name_space, row.key, row.value);
        if (row.seen.size() > seen.size()) {
            EXPECT_TRUE(process_until([&] { return seen.size() == row.seen.size(); }));
        } else {
            settle();
        }
        EXPECT_EQ(watcher.dark(), row.dark);
        EXPECT_EQ(seen, row.seen);
    }
}

TEST_F(AppearanceTest, WithoutAPortalFollowsThePalette) {
    Appearance watcher(*watched_);
    std::vector<bool> seen;
    QObject::connect(&watcher, &Appearance::changed, [&seen](bool dark) { seen.push_back(dark); });
    ASSERT_FALSE(watcher.dark());

    // A palette with a dark window and light text is read as dark; restoring the original palette
    // flips it back, with one emission each time.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    QApplication::setPalette(dark);
    EXPECT_TRUE(process_until([&] { return !seen.empty(); }));
    EXPECT_TRUE(watcher.dark());

    QApplication::setPalette(light);
    EXPECT_TRUE(process_until([&] { return seen.size() == 2; }));
    EXPECT_FALSE(watcher.dark());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace corvane::app::desktop

#include "appearance_test.moc"
