#include "web_environment.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStringList>

namespace corvane::app::desktop {

QString preferred_languages() {
    QStringList languages = QLocale::system().uiLanguages();
    // The C and POSIX locales name no language; the page then falls back to English itself.
    languages.removeIf([](const QString& l) { return l == QLatin1String("C") || l == QLatin1String("POSIX"); });
    return languages.isEmpty() ? QStringLiteral("en") : languages.join(QLatin1Char(','));
}

bool palette_is_dark() {
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void follow_color_scheme(bool dark) {
    if (!dark) return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-dark-mode")) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += "--force-dark-mode";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace corvane::app::desktop
