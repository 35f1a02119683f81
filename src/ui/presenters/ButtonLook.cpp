/*
 * Computes the fill, border, label colour and opacity of the glass capsule button and the round
 * icon button from their flags. It also maps role strings to prominence and tint, and derives a
 * glass card's caption row.
 */
#include "ButtonLook.h"

#include "ThemePalette.h"

namespace ButtonLook {

Look glass(bool prominent, const QColor& tint, bool pressed, bool enabled)
{
    Look look;
    look.fill = prominent ? tint : ThemePalette::cardFillHover();
    look.border = ThemePalette::cardStroke();
    // A prominent button is filled with its tint and has no border, while the plain capsule gets a
    // 1-wide stroke.
    look.borderWidth = prominent ? 0 : 1;
    look.label = ThemePalette::textPrimary();
    look.opacity = pressed ? 0.75 : 1.0;
    // Disabled overrides the pressed dimming: a disabled pressed button still gets 0.4.
    if (!enabled)
        look.opacity = disabledGlassOpacity;
    return look;
}

bool isKnownRole(const QString& role)
{
    return role == u"primary" || role == u"secondary" || role == u"destructive";
}

bool isProminentRole(const QString& role)
{
    return role == u"primary" || role == u"destructive";
}

QColor roleTint(const QString& role, const QColor& tint)
{
    if (role == u"destructive")
        return ThemePalette::danger();
    // Destructive ignores the given tint. For other roles an invalid colour, such as a
    // default-constructed QColor, falls back to amber.
    return tint.isValid() ? tint : ThemePalette::amber();
}

Look icon(bool pressed, bool enabled)
{
    Look look;
    look.fill = pressed ? ThemePalette::cardFillHover() : ThemePalette::cardFill();
    look.border = ThemePalette::cardStroke();
    look.borderWidth = 1;
    look.label = ThemePalette::textSecondary();
    look.opacity = enabled ? 1.0 : 0.35;
    return look;
}

CardCaption cardCaption(const QString& title, const QString& systemImage)
{
    CardCaption caption;
    caption.visible = !title.isEmpty();
    // The symbol needs both a title and an image, because it sits inside the caption row.
    caption.showsSymbol = caption.visible && !systemImage.isEmpty();
    caption.text = title.toUpper();
    return caption;
}

} // namespace ButtonLook
