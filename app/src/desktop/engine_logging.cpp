#include "engine_logging.h"

#include <QByteArrayList>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include "engine_switches.h"

namespace corvane::app::desktop {

QByteArray engine_logging_rules() {
    // The engine's context dump (GL and surface type, sandbox, ...) at every start.
    return QByteArrayLiteral(
        "qt.webenginecontext.debug=false\n"
        "qt.webenginecontext.info=false\n");
}

QByteArray with_quiet_engine_log(const QByteArray& given) {
    for (const QByteArray& s : given.simplified().split(' ')) {
        if (s == "--enable-logging" || s.startsWith("--enable-logging=") ||
            s.startsWith("--log-level")) {
            return given;
        }
    }
    // 3 is the engine's fatal level: its errors about a missing session bus, GPU probing and the
    // like name nothing a user can act on; a failure of the page shows in the window.
    return with_switches(given, {QByteArrayLiteral("--log-level=3")});
}

void quiet_engine_logging() {
    QLoggingCategory::setFilterRules(QString::fromLatin1(engine_logging_rules()));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            with_quiet_engine_log(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

}  // namespace corvane::app::desktop
