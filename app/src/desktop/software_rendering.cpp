#include "software_rendering.h"

#include <QByteArrayList>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include "engine_switches.h"

namespace corvane::app::desktop {
namespace {

bool opengl_off = false;

}  // namespace

bool environment_chooses_rendering(const QByteArray& engine_flags) {
    for (const char* name : {"QT_XCB_GL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
                             "QT_OPENGL", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        if (qEnvironmentVariableIsSet(name)) return true;
    }
    for (const QByteArray& given : switch_names(engine_flags)) {
        const QByteArray name = given.toLower();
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
    opengl_off = true;
    return true;
}

bool expected_without_opengl(QtMsgType type, const QString& message) {
    // The X11 platform, asked for a context it was told not to have; and the engine's GL surface
    // glue, asked for an offscreen surface with no GL implementation: the page paints in software
    // all the same. (The engine's line ends in a line feed of its own.)
    return opengl_off && type == QtWarningMsg &&
           (message.startsWith(
                QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")) ||
            message.trimmed() == QLatin1String("No suitable graphics backend found"));
}

}  // namespace corvane::app::desktop
