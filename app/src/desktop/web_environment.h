// What the page learns from the system through the web view: its preferred language and whether
// the system prefers a dark colour scheme.
#pragma once

#include <QString>

namespace corvane::app::desktop {

// The Accept-Language list (and so navigator.language) for the system's UI languages: the locale's
// uiLanguages (which follow LANGUAGE, LC_ALL, LC_MESSAGES, LANG), most preferred first.
QString preferred_languages();

// Whether the application palette is a dark one (window colour darker than its text). Needs the
// QApplication.
bool palette_is_dark();

// Makes the web engine report a dark preferred colour scheme to pages when `dark`, by adding
// Chromium's dark-mode switch to QTWEBENGINE_CHROMIUM_FLAGS (kept as given otherwise). Must run
// before the first web engine object is created.
void follow_color_scheme(bool dark);

}  // namespace corvane::app::desktop
