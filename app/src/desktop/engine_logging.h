// How much the web engine tells on standard error: what reports a failure, not what it does.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEnginePage>
#include <optional>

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

// With the engine's log limited, the one failure it no longer tells of is the end of the page's
// process: the line the program prints for it instead, or nothing for a normal end (the program
// closing the page).
std::optional<QString> page_process_end_line(QWebEnginePage::RenderProcessTerminationStatus status,
                                             int exit_code);

// Prints page_process_end_line on standard error each time the process of `page` ends. UI thread.
void report_page_process_end(QWebEnginePage* page);

}  // namespace corvane::app::desktop
