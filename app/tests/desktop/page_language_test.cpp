/*
 * Checks that preferred_languages() gives a non-empty, comma-separated list in which no entry is
 * the C locale's name.
 */
#include "page_language.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane::app::desktop {
namespace {

TEST(PreferredLanguages, NeverNamesTheCLocale) {
    const QString languages = preferred_languages();
    EXPECT_FALSE(languages.isEmpty());
    EXPECT_FALSE(languages.split(QLatin1Char(',')).contains(QStringLiteral("C")));
}

}  // namespace
}  // namespace corvane::app::desktop
