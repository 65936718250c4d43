#include "engine_switches.h"

#include <QtGlobal>

namespace corvane::app::desktop {

namespace {

QByteArray switch_name(const QByteArray& s) {
    const qsizetype eq = s.indexOf('=');
    return eq < 0 ? s : s.left(eq);
}

}  // namespace

QByteArrayList switch_names(const QByteArray& given) {
    QByteArrayList names;
    for (const QByteArray& s : given.simplified().split(' ')) {
        if (!s.isEmpty()) names << switch_name(s);
    }
    return names;
}

QByteArrayList engine_switches(bool without_gpu) {
    QByteArrayList switches = {
        // The engine keeps a second, unsandboxed zygote for GPU and utility processes; this Qt runs
        // the GPU and the network service inside the program, so it only holds memory (one process
        // fewer, about 50 MiB of resident memory).
        QByteArrayLiteral("--no-unsandboxed-zygote"),
    };
    // The page paints the same in software, and the engine's GPU thread would load the GL stack.
    if (without_gpu) switches << QByteArrayLiteral("--disable-gpu");
    return switches;
}

QByteArray with_switches(const QByteArray& given, const QByteArrayList& add) {
    QByteArrayList names = switch_names(given);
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

QByteArray without_engine_internal_switches(const QByteArray& given) {
    QByteArrayList kept;
    for (const QByteArray& piece : given.split(' ')) {
        const QByteArray name = switch_name(piece);
        if (name == "--type" || name == "-type") continue;
        kept << piece;
    }
    return kept.join(' ');
}

void apply_engine_switches(bool without_gpu) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            with_switches(without_engine_internal_switches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")),
                          engine_switches(without_gpu)));
}

}  // namespace corvane::app::desktop
