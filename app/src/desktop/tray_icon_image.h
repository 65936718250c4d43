// The tray icon's image: the black template image, drawn so that it stays visible on the panel.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <optional>

namespace corvane::app::desktop {

// The name of the tray's symbolic icon in the icon theme (installed with the program in hicolor).
// A StatusNotifierItem host that finds it draws it in the panel's own colours.
inline constexpr char kTrayIconName[] = "corvane-symbolic";

// Whether the platform recolours template (mask) images for its menu bar: macOS only.
bool system_recolours_templates();

// The shapes of `mask` (any colour on transparency), their alpha kept, in `colour`.
QImage tinted(const QImage& mask, const QColor& colour);

// The shapes of `mask` in `glyph`, edged all round with `outline` (about a twentieth of the
// image's width, at least one pixel), so that they show on a panel of either colour.
QImage outlined(const QImage& mask, const QColor& glyph, const QColor& outline);

// The tray icon made from the template image `mask` (black shapes on transparency):
// - as a template where the system recolours templates (macOS);
// - in `panel_foreground` where the tray told its panel's foreground colour;
// - elsewhere, with nothing known of the panel, the shapes edged with the opposite colour: light
//   edged dark when the desktop prefers a dark appearance, dark edged light otherwise.
// Outside macOS the icon carries kTrayIconName, so that a StatusNotifierItem host may take the
// themed icon by name; its pixels are the ones above.
QIcon tray_icon_for(const QImage& mask, bool as_template, bool recolours_templates, bool dark,
                    std::optional<QColor> panel_foreground = std::nullopt);

}  // namespace corvane::app::desktop
