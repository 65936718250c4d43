/*
 * Tests the desktop configuration built from generated data. `generated_context` returns an
 * Expected holding the product name, window spec, content security policy, package information,
 * embedded UI files and icon images. These are checked against fixed values and against the files
 * under CORVANE_SOURCE_DIR. `build_on_large_stack` runs a builder on a thread with a large stack
 * and hands its result back, including any error.
 */
#include "app_config.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <QFile>
#include <QImage>

namespace corvane::app::desktop {
namespace {

// A failed open is reported as a test failure but still returns, with empty bytes, so the
// comparison that follows fails too.
QByteArray source_file(const char* relative) {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/") + QString::fromLatin1(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return file.readAll();
}

TEST(Manifest, CarriesTheWindowAndThePolicy) {
    auto config = generated_context();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->product_name, QStringLiteral("Corvane"));
    EXPECT_EQ(config->version, QStringLiteral("0.2.0"));
    EXPECT_EQ(config->window.label, QStringLiteral("main"));
    EXPECT_EQ(config->window.title, QStringLiteral("Corvane"));
    EXPECT_EQ(config->window.width, 520);
    EXPECT_EQ(config->window.height, 700);
    EXPECT_EQ(config->window.min_width, 400);
    EXPECT_EQ(config->window.min_height, 560);
    EXPECT_FALSE(config->window.visible);
    EXPECT_EQ(config->content_security_policy,
              QByteArray("default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
                         "img-src 'self'"));
    // It goes into the served page as a <meta> attribute value: nothing in it may end the value.
    for (const char c : {'"', '<', '>', '&', '\n'}) {
        // Each character is checked separately, so a failure names the offending one.
        EXPECT_FALSE(config->content_security_policy.contains(c)) << c;
    }
}

TEST(Manifest, CarriesThePackageInformation) {
    auto config = generated_context();
    ASSERT_TRUE(config) << config.error();
    const PackageInfo& package = config->package;
    EXPECT_EQ(package.name, QStringLiteral("Corvane"));
    EXPECT_EQ(package.version, (core::update::Version{0, 2, 0}));
    EXPECT_TRUE(package.authors.isEmpty()) << package.authors.toStdString();
    EXPECT_EQ(package.package_name, QStringLiteral("corvane-app"));
    EXPECT_EQ(
        package.description,
        QStringLiteral(
            "Corvane "
            "的桌面程序：带原生主窗口，常驻系统托盘，以安装包交付，其逻辑位于运行时库与核心库中"));
}

TEST(Manifest, EmbedsExactlyThePageFilesFromUi) {
    auto config = generated_context();
    ASSERT_TRUE(config) << config.error();
    const struct {
        const char* key;
        const char* file;
        const char* mime;
    } expected[] = {
        {"/app.js", "ui/app.js", "text/javascript"},
        {"/icon.png", "ui/icon.png", "image/png"},
        {"/index.html", "ui/index.html", "text/html"},
        {"/styles.css", "ui/styles.css", "text/css"},
    };
    // The size check first rules out extra embedded files; each expected key must then map to
    // byte-identical contents.
    ASSERT_EQ(config->files.size(), std::size(expected));
    for (const auto& row : expected) {
        SCOPED_TRACE(row.key);
        auto it = config->files.find(QString::fromLatin1(row.key));
        ASSERT_NE(it, config->files.end());
        EXPECT_EQ(it->second.bytes, source_file(row.file));
        // The MIME type is checked by prefix, so a parameter such as a charset may follow it.
        EXPECT_TRUE(it->second.mime.startsWith(row.mime)) << it->second.mime.constData();
    }
}

TEST(Manifest, ImagesDecodeAtTheirSizes) {
    auto config = generated_context();
    ASSERT_TRUE(config) << config.error();
    // Qt decodes the embedded PNG bytes, so the check covers both validity and size.
    const QImage window_icon = QImage::fromData(config->window_icon_png, "PNG");
    EXPECT_EQ(window_icon.size(), QSize(32, 32));
    const QImage tray = QImage::fromData(config->tray_icon_png, "PNG");
    EXPECT_EQ(tray.size(), QSize(44, 44));
}

// A global is used because the builder is passed as a plain function with no captures; the test
// resets it to 0 before use.
std::size_t g_stack_size = 0;

// Reads the size of the calling thread's stack through glibc's pthread_getattr_np, leaving the
// global at 0 if that call fails, then builds normally.
Expected<DesktopConfig, std::string> record_stack_size() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &g_stack_size);
        pthread_attr_destroy(&attr);
    }
    return generated_context();
}

TEST(Manifest, IsBuiltOnAThreadWithAnEightMebibyteStack) {
    g_stack_size = 0;
    auto config = build_on_large_stack(&record_stack_size);
    ASSERT_TRUE(config) << config.error();
    // 8 * 1024 * 1024 is 8388608 bytes; a larger stack also passes.
    EXPECT_GE(g_stack_size, std::size_t{8} * 1024 * 1024);
    EXPECT_EQ(config->files.size(), 4u);
}

TEST(Manifest, AFailedBuildComesBackAsItsError) {
    // The error string must come back unchanged through the thread hand-off.
    auto config = build_on_large_stack([]() -> Expected<DesktopConfig, std::string> {
        return unexpected(std::string("missing compiled resource x"));
    });
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "missing compiled resource x");
}

}  // namespace
}  // namespace corvane::app::desktop
