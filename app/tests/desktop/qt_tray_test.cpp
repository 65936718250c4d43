/*
 * Checks that QtTray recolours its icon to follow the desktop's light or dark appearance. The
 * glyph drawn over the template mask is light on a dark desktop and dark on a light one, and
 * switching back restores it.
 */
#include "qt_tray.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSystemTrayIcon>

#include "app_fixture.h"
#include "tray_icon_image.h"
#include "tray_pixels.h"

namespace corvane::app::desktop {
namespace {

TEST(QtTray, TheTrayIconFollowsTheDesktopsAppearance) {
    // Where the system recolours the template itself, QtTray has nothing to recolour.
    if (system_recolours_templates()) GTEST_SKIP() << "the system recolours the template itself";
    const QImage mask = template_image();
    QtTray tray(tray_png(), QtTray::Handlers{});
    // As the expectations below show, true stands for a dark desktop.
    tray.follow_appearance(true);
    tray.build_menu({});
    tray.show("Corvane", true);
    const auto lightness = [&] {
        // The glyph's colour is read under the template mask; QColor lightness runs from 0 to 255.
        return glyph_colour(pixels_of(tray.icon()->icon()), mask).lightness();
    };
    EXPECT_GT(lightness(), 200) << "light on a dark desktop";
    tray.follow_appearance(false);
    EXPECT_LT(lightness(), 64) << "dark on a light desktop";
    tray.follow_appearance(true);
    EXPECT_GT(lightness(), 200);
}

}  // namespace
}  // namespace corvane::app::desktop
