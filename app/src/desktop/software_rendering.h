// How the program draws: without OpenGL unless the user's environment chose otherwise.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace corvane::app::desktop {

// Whether the environment chooses how Qt or the web engine render: one of Qt's own choices
// (QT_XCB_GL_INTEGRATION, QT_WAYLAND_CLIENT_BUFFER_INTEGRATION, QT_OPENGL, QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is set, or `engine_flags` (QTWEBENGINE_CHROMIUM_FLAGS) hold a switch about the
// GPU or the GL implementation.
bool environment_chooses_rendering(const QByteArray& engine_flags);

// Turns OpenGL off for the whole program unless environment_chooses_rendering(): no GL integration
// for the X11 windows (no GL library is loaded), Qt Quick's software scene graph (the web view's
// compositor), and the engine without its GPU process (the switch is returned for
// apply_engine_switches). Windows on Wayland draw to shared memory without either. Must run before
// the QApplication is made. Returns whether OpenGL is off.
bool use_software_rendering();

// Whether Qt's message is one of the warnings that come of having no OpenGL: the X11 platform asked
// for a context it was told not to have, or the engine asked for an offscreen GL surface (each
// once as the engine starts). Expected, and not worth saying, once use_software_rendering() has
// turned OpenGL off.
bool expected_without_opengl(QtMsgType type, const QString& message);

}  // namespace corvane::app::desktop
