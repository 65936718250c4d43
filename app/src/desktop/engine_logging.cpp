#include "engine_logging.h"

#include <QByteArrayList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <cstdio>

#include "engine_switches.h"

namespace corvane::app::desktop {

QByteArray engine_logging_rules() {
    // The engine's context dump (GL and surface type, sandbox, ...) at every start.
    return QByteArrayLiteral(
        "qt.webenginecontext.debug=false\n"
        "qt.webenginecontext.info=false\n");
}

QByteArray with_quiet_engine_log(const QByteArray& given) {
    if (switch_names(given).contains("--enable-logging")) return given;
    // 3 is the engine's fatal level: its errors about a missing session bus, GPU probing and the
    // like name nothing a user can act on; a failure of the page shows in the window. A level the
    // user gave stays (with_switches).
    return with_switches(given, {QByteArrayLiteral("--log-level=3")});
}

void quiet_engine_logging() {
    QLoggingCategory::setFilterRules(QString::fromLatin1(engine_logging_rules()));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            with_quiet_engine_log(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

std::optional<QString> page_process_end_line(QWebEnginePage::RenderProcessTerminationStatus status,
                                             int exit_code) {
    QString how;
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            return std::nullopt;
        case QWebEnginePage::AbnormalTerminationStatus:
            how = QStringLiteral("ended abnormally");
            break;
        case QWebEnginePage::CrashedTerminationStatus:
            how = QStringLiteral("crashed");
            break;
        case QWebEnginePage::KilledTerminationStatus:
            how = QStringLiteral("was killed");
            break;
    }
    return QStringLiteral(
               "Corvane: the window's page is gone: its web engine process %1 (exit code "
               "%2); quit Corvane and start it again to get it back")
        .arg(how)
        .arg(exit_code);
}

void report_page_process_end(QWebEnginePage* page) {
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
                         if (const auto line = page_process_end_line(status, exit_code)) {
                             std::fprintf(stderr, "%s\n", line->toLocal8Bit().constData());
                         }
                     });
}

}  // namespace corvane::app::desktop
