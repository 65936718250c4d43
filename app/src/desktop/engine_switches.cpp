#include "engine_switches.h"

#include <QtGlobal>

namespace corvane::app::desktop {

namespace {

QByteArray switch_name(const QByteArray& s) {
    const qsizetype eq = s.indexOf('=');
    return eq < 0 ? s : s.left(eq);
}

}  // namespace

QByteArrayList engine_switches() {
    return {
        // The engine's scheduler throttles the timers of hidden pages: to a small CPU budget some
        // seconds after hiding, to one wake-up a minute after five minutes. The page's polling is
        // its only view of the status, and the window spends most of its life hidden.
        QByteArrayLiteral("--disable-background-timer-throttling"),
        // The engine keeps a second, unsandboxed zygote for GPU and utility processes; this Qt runs
        // the GPU and the network service inside the program, so it only holds memory (one process
        // fewer, about 50 MiB of resident memory).
        QByteArrayLiteral("--no-unsandboxed-zygote"),
    };
}

QByteArray with_switches(const QByteArray& given, const QByteArrayList& add) {
    QByteArrayList names;
    for (const QByteArray& s : given.simplified().split(' ')) {
        if (!s.isEmpty()) names << switch_name(s);
    }
    QByteArray out = given;
    for (const QByteArray& s : add) {
        const QByteArray name = switch_name(s);
        if (names.contains(name)) continue;
        names << name;
        if (!out.isEmpty() && !out.endsWith(' ')) out += ' ';
        out += s;
    }
    return out;
}

void apply_engine_switches() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            with_switches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), engine_switches()));
}

}  // namespace corvane::app::desktop
