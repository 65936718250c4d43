/*
 * Builds the desktop configuration from the package constants and the compiled Qt resources,
 * failing with a text when the version is not major.minor.patch or any resource cannot be opened.
 * generated_context fills in the window spec, the package info, the page files keyed by request
 * path, and both icon images, and it returns the first failure. build_on_large_stack runs such a
 * builder on its own thread with an 8 MiB stack, waits for it, and hands back its result
 * unchanged.
 */
#include "app_config.h"

#include <pthread.h>

#include <QFile>

#include "corvane/app/identity.h"
#include "corvane/app/package_info.h"
#include "corvane/app/tray.h"
#include "corvane/core/posix.h"

namespace corvane::app::desktop {
namespace {

// Passes the size explicitly, so the view need not end in a zero byte.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A failed open gives an error naming the resource path; a successful open returns all of its
// bytes.
Expected<QByteArray, std::string> resource(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(std::string("missing compiled resource ") + path);
    return file.readAll();
}

struct PageFile {
    const char* key;
    const char* mime;
    const char* resource;
};

// Maps each request path to its content type and to the resource that holds its bytes.
constexpr PageFile kPageFiles[] = {
    {"/index.html", "text/html;charset=utf-8", ":/corvane/page/index.html"},
    {"/styles.css", "text/css;charset=utf-8", ":/corvane/page/styles.css"},
    {"/icon.png", "image/png", ":/corvane/page/icon.png"},
    {"/app.js", "text/javascript;charset=utf-8", ":/corvane/page/app.js"},
};

}  // namespace

Expected<DesktopConfig, std::string> generated_context() {
    DesktopConfig config;
    config.product_name = text(kProductName);
    config.version = text(kVersion);
    config.identifier = text(kIdentifier);
    config.window = WindowSpec{text(kMainWindow), text(kProductName), 520, 700, 400, 560, false};
    config.content_security_policy = QByteArray(kContentSecurityPolicy);
    // The version is checked before any resource is read, so a bad version ends generation here.
    const auto version = core::update::parse_version(kVersion);
    if (!version)
        return unexpected("the version " + std::string(kVersion) + " is not major.minor.patch");
    config.package = PackageInfo{text(kProductName), *version, text(kPackageAuthors),
                                 text(kPackageName), text(kPackageDescription)};

    for (const PageFile& f : kPageFiles) {
        auto bytes = resource(f.resource);
        if (!bytes) return unexpected(bytes.error());
        config.files.emplace(QString::fromLatin1(f.key),
                             EmbeddedFile{QByteArray(f.mime), std::move(*bytes)});
    }
    auto window_icon = resource(":/corvane/icons/32x32.png");
    if (!window_icon) return unexpected(window_icon.error());
    config.window_icon_png = std::move(*window_icon);
    auto tray_icon = resource(":/corvane/icons/tray-template.png");
    if (!tray_icon) return unexpected(tray_icon.error());
    config.tray_icon_png = std::move(*tray_icon);
    return config;
}

Expected<DesktopConfig, std::string> build_on_large_stack(
    Expected<DesktopConfig, std::string> (*build)()) {
    struct Job {
        Expected<DesktopConfig, std::string> (*build)();
        std::optional<Expected<DesktopConfig, std::string>> result;
    } job{build, std::nullopt};

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return unexpected(core::posix::os_error_text(rc));
    // If setstacksize fails, pthread_create is skipped, and rc carries that error to the check
    // below.
    int rc = pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
    pthread_t thread;
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* p) -> void* {
                auto* j = static_cast<Job*>(p);
                j->result.emplace(j->build());
                return nullptr;
            },
            &job);
    }
    // Runs whether or not the thread started, so the attributes are always released.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return unexpected(
            core::posix::os_error_message("cannot start the configuration thread", rc));
    }
    // Joining before returning keeps `job`, which lives on this stack, valid for the thread's
    // whole run.
    pthread_join(thread, nullptr);
    // Once the join has happened, the thread has emplaced a result, so this dereference is
    // defined.
    return std::move(*job.result);
}

}  // namespace corvane::app::desktop
