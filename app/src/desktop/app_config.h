// The configuration compiled into the desktop program: identity, the one window, the page's
// security policy and the embedded page files, plus the window and tray images.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "corvane/core/expected.h"
#include "corvane/core/update.h"
#include "page_scheme.h"

namespace corvane::app::desktop {

// The policy applied to every page served from the embedded files.
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self'";

struct WindowSpec {
    QString label;
    QString title;
    int width = 0;  // content size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool visible = false;  // when created; the window is always placed by the system
};

// What an installer says about the program. The Debian package is named and described from the
// same generated values (kPackageName, kPackageDescription).
struct PackageInfo {
    QString name;
    core::update::Version version;  // read from the identity's version text
    QString authors;
    QString package_name;
    QString description;  // one sentence, in Chinese
};

struct DesktopConfig {
    QString product_name;
    QString version;
    QString identifier;
    WindowSpec window;
    QByteArray content_security_policy;
    EmbeddedFiles files;         // "/index.html", "/styles.css", "/icon.png", "/app.js"
    QByteArray window_icon_png;  // 32 by 32
    QByteArray tray_icon_png;    // 44 by 44, black on transparent: a template image
    PackageInfo package;
};

// Builds the configuration from the constants and the module's compiled-in resources. Fails with a
// text naming the first resource that is missing, or the version text when it is not a plain
// major.minor.patch. Any thread; reads only immutable data.
Expected<DesktopConfig, std::string> generated_context();

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Fails when the thread cannot
// be created.
Expected<DesktopConfig, std::string> build_on_large_stack(
    Expected<DesktopConfig, std::string> (*build)());

}  // namespace corvane::app::desktop
