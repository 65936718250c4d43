#include "tray_icon_image.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLatin1String>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tray_pixels.h"

namespace corvane::app::desktop {
namespace {

// The contrast ratio of two colours by their relative luminance (1 to 21; text wants 4.5, large
// shapes 3).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How much of the icon shows on a panel of colour `panel`: the share of the template's shapes
// (its pixels at least half opaque) whose pixel, laid over the panel, stands out from it at 3:1 or
// more, or is edged within two pixels by one that does.
double visible_share(const QImage& icon, const QImage& mask, const QColor& panel) {
    QImage over(icon.size(), QImage::Format_ARGB32);
    over.fill(panel);
    QPainter painter(&over);
    painter.drawImage(0, 0, icon);
    painter.end();
    const auto stands_out = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < over.width() && y < over.height() &&
               contrast(over.pixelColor(x, y), panel) >= 3;
    };
    int shapes = 0;
    int shown = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelColor(x, y).alpha() < 128) continue;
            ++shapes;
            bool seen = false;
            for (int dy = -2; dy <= 2 && !seen; ++dy) {
                for (int dx = -2; dx <= 2 && !seen; ++dx) seen = stands_out(x + dx, y + dy);
            }
            shown += seen ? 1 : 0;
        }
    }
    return shapes == 0 ? 0 : static_cast<double>(shown) / shapes;
}

TEST(TrayIconFor, StaysVisibleOnBlackAndWhitePanelsWhereThePanelTellsNothing) {
    const QImage mask = template_image();
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    ASSERT_LT(glyph_colour(mask, mask).lightness(), 64) << "the template image is black";
    // The measure itself: the template as it is would not show on a black panel.
    EXPECT_LT(visible_share(mask, mask, black), 0.01);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark desktop" : "light desktop");
        const QIcon icon = tray_icon_for(mask, /*as_template=*/true, false, dark);
        EXPECT_FALSE(icon.isMask());
        EXPECT_EQ(icon.name(), QLatin1String(kTrayIconName));
        const QImage image = pixels_of(icon);
        ASSERT_EQ(image.size(), mask.size());
        EXPECT_GT(visible_share(image, mask, black), 0.95);
        EXPECT_GT(visible_share(image, mask, white), 0.95);
        // The shapes themselves are light on a dark desktop and dark on a light one.
        EXPECT_EQ(glyph_colour(image, mask).lightness() > 128, dark);
    }
}

TEST(TrayIconFor, TakesThePanelsForegroundWhereThePanelTellsIt) {
    const QImage mask = template_image();
    const QColor amber(0xff, 0xc0, 0x20);
    for (const bool dark : {false, true}) {
        const QImage image = pixels_of(tray_icon_for(mask, true, false, dark, amber));
        EXPECT_EQ(glyph_colour(image, mask).name(), amber.name());
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                ASSERT_EQ(image.pixelColor(x, y).alpha(), mask.pixelColor(x, y).alpha())
                    << "the same shapes, no edge";
            }
        }
    }
}

TEST(TrayIconFor, IsTheTemplateWhereTheSystemRecoloursTemplates) {
    const QImage mask = template_image();
    for (const bool dark : {false, true}) {
        const QIcon icon = tray_icon_for(mask, true, /*recolours_templates=*/true, dark);
        EXPECT_TRUE(icon.isMask());
        EXPECT_EQ(pixels_of(icon), mask.convertToFormat(pixels_of(icon).format()));
    }
}

}  // namespace
}  // namespace corvane::app::desktop
