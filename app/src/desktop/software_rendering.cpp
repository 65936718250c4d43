#include "software_rendering.h"

#include <QByteArrayList>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace corvane::app::desktop {

bool environment_chooses_rendering(const QByteArray& engine_flags) {
    for (const char* name : {"QT_XCB_GL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
                             "QT_OPENGL", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        if (qEnvironmentVariableIsSet(name)) return true;
    }
    for (const QByteArray& flag : engine_flags.simplified().split(' ')) {
        const QByteArray name = flag.left(flag.indexOf('=')).toLower();
        if (name.contains("gpu") || name == "--use-gl" || name == "--use-angle" ||
            name == "--enable-unsafe-swiftshader") {
            return true;
        }
    }
    return false;
}

bool use_software_rendering() {
    if (environment_chooses_rendering(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))) return false;
    // With no GL integration the xcb platform loads no GL library: under a software rasteriser
    // that alone is some 60 MiB of resident memory (the rasteriser and its compiler).
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

}  // namespace corvane::app::desktop
