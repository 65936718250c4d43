// The web engine's command-line switches for the main window's one local page.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace corvane::app::desktop {

// The switches the program gives the engine, each "--name" or "--name=value". Timers of a hidden
// page run unthrottled, so that the page's status reads go on every 2000 ms while the window sits
// in the tray; and the engine starts no helper process that this program never uses.
QByteArrayList engine_switches();

// `given` (a value of QTWEBENGINE_CHROMIUM_FLAGS: switches separated by blanks) with each switch of
// `add` appended whose name it does not hold yet: a switch given, with whatever value, stays as
// given.
QByteArray with_switches(const QByteArray& given, const QByteArrayList& add);

// Adds engine_switches() to QTWEBENGINE_CHROMIUM_FLAGS as with_switches says. Must run before the
// first web engine object is created.
void apply_engine_switches();

}  // namespace corvane::app::desktop
