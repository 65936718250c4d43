// The web engine's command-line switches for the main window's one local page.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace corvane::app::desktop {

// The switches the program gives the engine, each "--name" or "--name=value": the engine starts no
// helper process that this program never uses, and with `without_gpu` it renders without the GPU.
QByteArrayList engine_switches(bool without_gpu);

// The names of the switches in `given` (a value of QTWEBENGINE_CHROMIUM_FLAGS: switches separated
// by blanks), each without its "=value", in order.
QByteArrayList switch_names(const QByteArray& given);

// `given` (a value of QTWEBENGINE_CHROMIUM_FLAGS: switches separated by blanks) with each switch of
// `add` appended whose name it does not hold yet: a switch given, with whatever value, stays as
// given.
QByteArray with_switches(const QByteArray& given, const QByteArrayList& add);

// `given` without the switches that only the engine sets, on the helper processes it starts:
// "--type" (or "-type"), with or without a value. Given to the program's own process, it makes the
// engine take that process for one of its helpers, and it crashes. Split at single blanks, as the
// engine splits the variable; every other piece stays as given.
QByteArray without_engine_internal_switches(const QByteArray& given);

// Drops the engine's internal switches from QTWEBENGINE_CHROMIUM_FLAGS and adds
// engine_switches(without_gpu) as with_switches says. Must run before the first web engine object
// is created.
void apply_engine_switches(bool without_gpu);

}  // namespace corvane::app::desktop
