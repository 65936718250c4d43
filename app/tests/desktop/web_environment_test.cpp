/*
 * Tests the desktop-environment queries: system_prefers_dark against a private session bus and
 * preferred_languages against the process's own locale. The dark-scheme test connects one reader
 * and first asks with no portal on the bus. Then, for each row, it puts a FakePortal on its own
 * connection and thread, asks again through the reader, and takes the portal down before the next
 * row.
 */
#include "web_environment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

#include "private_bus.h"

namespace corvane::app::desktop {
namespace {

// The desktop portal's settings, answering one colour-scheme value, as the real portal does (a
// variant inside the variant).
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    explicit FakePortal(uint scheme) : scheme_(scheme) {}

  public Q_SLOTS:
    // ExportAllSlots exports this as a D-Bus method. Any namespace or key other than the
    // appearance colour-scheme gets an empty variant.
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
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    const QDBusConnection reader =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    ASSERT_TRUE(reader.isConnected());

    // No portal on the bus: the offscreen platform's light palette decides.
    EXPECT_FALSE(system_prefers_dark(reader));

    // Scheme 1 reads as dark; schemes 2 and 0 both read as not dark.
    const struct {
        uint scheme;
        bool dark;
    } rows[] = {{1, true}, {2, false}, {0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scheme);
        // A name per row keeps each row's service connection apart from the reader's and from the
        // connections of earlier rows.
        const QString name = QStringLiteral("portal%1").arg(row.scheme);
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), name);
        ASSERT_TRUE(service.isConnected());
        // The portal answers on a thread of its own: the reader blocks the test's thread.
        QThread thread;
        FakePortal portal(row.scheme);
        portal.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        EXPECT_EQ(system_prefers_dark(reader), row.dark);

        // Teardown runs in reverse: the service name, the object, then the connection. The thread
        // is stopped and joined before it and the portal go out of scope at the end of the
        // iteration.
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(name);
        thread.quit();
        thread.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
}

TEST(PreferredLanguages, NeverNamesTheCLocale) {
    const QString languages = preferred_languages();
    EXPECT_FALSE(languages.isEmpty());
    // The list is comma-separated, and no entry may be exactly C.
    EXPECT_FALSE(languages.split(QLatin1Char(',')).contains(QStringLiteral("C")));
}

}  // namespace
}  // namespace corvane::app::desktop

#include "web_environment_test.moc"
