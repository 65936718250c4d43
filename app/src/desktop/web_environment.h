// What the page learns from the system through the web view: its preferred language and whether
// the system prefers a dark colour scheme.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace corvane::app::desktop {

// The Accept-Language list (and so navigator.language) for the system's UI languages: the locale's
// uiLanguages (which follow LANGUAGE, LC_ALL, LC_MESSAGES, LANG), most preferred first.
QString preferred_languages();

// Whether the system prefers a dark colour scheme: the desktop's own setting where the desktop
// portal publishes it (org.freedesktop.appearance color-scheme: 1 dark, 2 light), else whether the
// application palette is a dark one (window colour darker than its text). Read once; needs the
// QApplication. Waits at most a moment for `bus` (the session bus).
bool system_prefers_dark(const QDBusConnection& bus = QDBusConnection::sessionBus());

// Makes the web engine report a dark preferred colour scheme to pages when `dark`, by adding
// Chromium's dark-mode switch to QTWEBENGINE_CHROMIUM_FLAGS (kept as given otherwise). Must run
// before the first web engine object is created.
void follow_color_scheme(bool dark);

}  // namespace corvane::app::desktop
