// What the page learns from the system through the web view: its preferred language.
#pragma once

#include <QString>

namespace corvane::app::desktop {

// The Accept-Language list (and so navigator.language) for the system's UI languages: the locale's
// uiLanguages (which follow LANGUAGE, LC_ALL, LC_MESSAGES, LANG), most preferred first.
QString preferred_languages();

}  // namespace corvane::app::desktop
