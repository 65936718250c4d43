// Reading a drawn tray icon: its pixels and the colour of its shapes.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>

#include "app_fixture.h"

namespace corvane::app::desktop {

// The compiled template image, decoded.
inline QImage template_image() {
    QImage image;
    EXPECT_TRUE(image.loadFromData(tray_png(), "PNG"));
    return image;
}

inline QImage pixels_of(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_FALSE(sizes.isEmpty());
    return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.constFirst()).toImage();
}

// The colour of the shapes themselves: the icon where the template is fully opaque.
inline QColor glyph_colour(const QImage& icon, const QImage& mask) {
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelColor(x, y).alpha() < 255) continue;
            const QColor c = icon.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            ++n;
        }
    }
    if (n == 0) return {};
    return QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n),
                            static_cast<float>(b / n));
}

}  // namespace corvane::app::desktop
