/*
 * Draws the tray icon from a black template image: left as a mask where the system recolours it,
 * tinted with the panel's known foreground, or else outlined in the opposite colour. Non-template
 * pixels are wrapped in an engine that also reports a theme icon name.
 */
#include "tray_icon_image.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <vector>

namespace corvane::app::desktop {
namespace {

// An icon that paints as `pixels` and is named `name`: Qt's StatusNotifierItem tray publishes the
// name as the item's IconName and the pixels as its IconPixmap.
class NamedIconEngine final : public QIconEngine {
  public:
    NamedIconEngine(QString name, QIcon pixels)
        : name_(std::move(name)), pixels_(std::move(pixels)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        pixels_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixels_.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixels_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return pixels_.availableSizes(mode, state);
    }
    QString iconName() override { return name_; }
    QString key() const override { return QStringLiteral("corvane-named"); }
    QIconEngine* clone() const override { return new NamedIconEngine(name_, pixels_); }

  private:
    QString name_;
    QIcon pixels_;
};

}  // namespace

bool system_recolours_templates() {
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QImage tinted(const QImage& mask, const QColor& colour) {
    // SourceIn keeps each pixel's alpha and replaces its colour, so antialiased edges stay soft.
    QImage out = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    painter.end();
    return out;
}

QImage outlined(const QImage& mask, const QColor& glyph, const QColor& outline) {
    const QImage alpha = mask.convertToFormat(QImage::Format_ARGB32);
    const int w = alpha.width();
    const int h = alpha.height();
    // Radius example: a 22-pixel-wide image gives (22+10)/22 = 1, a 64-pixel one gives 74/22 = 3;
    // narrower than 12 pixels still gets 1.
    const int r = std::max(1, (w + 10) / 22);
    // The outline's coverage: the shapes' alpha spread by r pixels (the largest alpha within a
    // disc of radius r).
    std::vector<int> spread(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const int sx = x + dx;
                    const int sy = y + dy;
                    // The r*r + r bound rounds the disc out: with r = 1 it admits distances up to
                    // 2, the whole 3×3 square, where r*r alone would drop the corners.
                    if (dx * dx + dy * dy > r * r + r || sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    most = std::max(most, qAlpha(alpha.pixel(sx, sy)));
                }
            }
            spread[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(x)] = most;
        }
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels far from any shape get alpha 0 and stay transparent.
            QColor edge = outline;
            edge.setAlpha(spread[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                 static_cast<std::size_t>(x)]);
            out.setPixelColor(x, y, edge);
        }
    }
    QPainter painter(&out);
    // The tinted shapes are drawn over the outline, so only the ring beyond them shows.
    painter.drawImage(0, 0, tinted(mask, glyph));
    painter.end();
    return out;
}

QIcon tray_icon_for(const QImage& mask, bool as_template, bool recolours_templates, bool dark,
                    std::optional<QColor> panel_foreground) {
    // The mask goes unchanged, marked as a mask, for the system to colour; it carries no theme
    // name.
    if (as_template && recolours_templates) {
        QIcon icon(QPixmap::fromImage(mask));
        icon.setIsMask(true);
        return icon;
    }
    const QColor light(Qt::white);
    const QColor black(Qt::black);
    // A told panel foreground decides alone; otherwise `dark` picks white shapes edged black, or
    // black edged white.
    const QImage pixels = panel_foreground ? tinted(mask, *panel_foreground)
                          : dark           ? outlined(mask, light, black)
                                           : outlined(mask, black, light);
    return QIcon(
        new NamedIconEngine(QLatin1String(kTrayIconName), QIcon(QPixmap::fromImage(pixels))));
}

}  // namespace corvane::app::desktop
