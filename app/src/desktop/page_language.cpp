#include "page_language.h"

#include <QLocale>
#include <QStringList>

namespace corvane::app::desktop {

QString preferred_languages() {
    QStringList languages = QLocale::system().uiLanguages();
    // The C and POSIX locales name no language; the page then falls back to English itself.
    languages.removeIf(
        [](const QString& l) { return l == QLatin1String("C") || l == QLatin1String("POSIX"); });
    return languages.isEmpty() ? QStringLiteral("en") : languages.join(QLatin1Char(','));
}

}  // namespace corvane::app::desktop
