// How much the web engine tells on standard error: what reports a failure, not what it does.
#pragma once

#include <QByteArray>

namespace corvane::app::desktop {

// The logging rules the program starts with: the engine's informational and debug categories off.
// Given to QLoggingCategory::setFilterRules, below QT_LOGGING_CONF and QT_LOGGING_RULES, so a user
// who turns a category on there sees it.
QByteArray engine_logging_rules();

// `given` (a value of QTWEBENGINE_CHROMIUM_FLAGS) with the engine's own log limited to fatal
// messages, unless it already chooses the engine's logging ("--log-level" or "--enable-logging").
QByteArray with_quiet_engine_log(const QByteArray& given);

// Applies both: the rules, and QTWEBENGINE_CHROMIUM_FLAGS as with_quiet_engine_log says. Must run
// before the QApplication and the first web engine object are created.
void quiet_engine_logging();

}  // namespace corvane::app::desktop
