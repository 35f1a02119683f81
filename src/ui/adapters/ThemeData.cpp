/*
 * Backs the QML Theme singleton. Colours forward to ThemePalette, and fonts come from the
 * application font and the system font database. The button, caption and liquid helpers turn
 * ButtonLook and LiquidWave results into maps, lists and numbers that QML can bind to. Nothing is
 * cached here: each call recomputes from those helpers.
 */
#include "ThemeData.h"

#include "ui/presenters/ButtonLook.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/LiquidLevel.h"
#include "ui/presenters/SheetTexts.h"
#include "ui/presenters/ThemePalette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointF>
#include <QQmlEngine>
#include <QQmlInfo>

namespace {

// Shared by the glass and icon button looks, so both maps carry the same keys.
QVariantMap toMap(const ButtonLook::Look& look)
{
    return {
        { QStringLiteral("fill"), look.fill },
        { QStringLiteral("border"), look.border },
        { QStringLiteral("borderWidth"), look.borderWidth },
        { QStringLiteral("label"), look.label },
        { QStringLiteral("opacity"), look.opacity },
    };
}

} // namespace

ThemeData::ThemeData(QObject* parent)
    : QObject(parent)
{
}

// Each colour getter returns the palette's value on every call; the properties are constant, so a
// QML binding reads each one only once.
QColor ThemeData::amber() const { return ThemePalette::amber(); }
QColor ThemeData::amberShadow() const { return ThemePalette::amberShadow(); }
QColor ThemeData::ink() const { return ThemePalette::ink(); }
QColor ThemeData::success() const { return ThemePalette::success(); }
QColor ThemeData::warning() const { return ThemePalette::warning(); }
QColor ThemeData::danger() const { return ThemePalette::danger(); }
QColor ThemeData::textPrimary() const { return ThemePalette::textPrimary(); }
QColor ThemeData::textSecondary() const { return ThemePalette::textSecondary(); }
QColor ThemeData::textTertiary() const { return ThemePalette::textTertiary(); }
QColor ThemeData::cardFill() const { return ThemePalette::cardFill(); }
QColor ThemeData::cardFillHover() const { return ThemePalette::cardFillHover(); }
QColor ThemeData::cardStroke() const { return ThemePalette::cardStroke(); }
QColor ThemeData::separator() const { return ThemePalette::separator(); }
QColor ThemeData::trackFill() const { return ThemePalette::trackFill(); }
QColor ThemeData::mascotCardTop() const { return ThemePalette::mascotCardTop(); }
QColor ThemeData::mascotCardBottom() const { return ThemePalette::mascotCardBottom(); }
QColor ThemeData::mascotGoldLight() const { return ThemePalette::mascotGoldLight(); }
QColor ThemeData::mascotGoldDeep() const { return ThemePalette::mascotGoldDeep(); }
QColor ThemeData::mascotFolderTop() const { return ThemePalette::mascotFolderTop(); }
QColor ThemeData::mascotFolderBottom() const { return ThemePalette::mascotFolderBottom(); }
QColor ThemeData::mascotFolderBack() const { return ThemePalette::mascotFolderBack(); }
QColor ThemeData::materialFill() const { return ThemePalette::materialFill(); }

QString ThemeData::fontFamily() const
{
    // The application's default font family, read at each call.
    return QGuiApplication::font().family();
}

QString ThemeData::monoFamily() const
{
    // The platform's fixed-width system font family.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QColor ThemeData::faded(const QColor& color, double opacity) const
{
    QColor c = color;
    // Multiplies the existing alpha rather than replacing it; for example, alpha 0.8 with opacity
    // 0.5 gives 0.4.
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

QString ThemeData::unbrokenPath(const QString& text, const QString& path) const
{
    return SheetTexts::unbrokenPath(text, path);
}

QColor ThemeData::colorFromHex(const QString& text) const
{
    return ColorHex::color(text);
}

QColor ThemeData::projectAccent(const QString& accentHex) const
{
    return ThemePalette::projectAccent(accentHex);
}

QVariantMap ThemeData::glassButtonLook(const QString& role, const QColor& tint, bool pressed, bool enabled) const
{
    // The warning is only a message: the role still goes to ButtonLook, which decides how it
    // draws.
    if (!ButtonLook::isKnownRole(role))
        qmlWarning(this) << "GlassButton: unknown role \"" << role << "\" (primary, secondary or destructive)";
    // Both prominence and tint are derived from the role, and the given tint is handed to roleTint
    // along with it.
    return toMap(ButtonLook::glass(ButtonLook::isProminentRole(role), ButtonLook::roleTint(role, tint), pressed, enabled));
}

QVariantMap ThemeData::iconButtonLook(bool pressed, bool enabled) const
{
    return toMap(ButtonLook::icon(pressed, enabled));
}

QVariantMap ThemeData::cardCaption(const QString& title, const QString& systemImage) const
{
    // The visible, showsSymbol and text values come straight from ButtonLook's caption.
    const auto caption = ButtonLook::cardCaption(title, systemImage);
    return {
        { QStringLiteral("visible"), caption.visible },
        { QStringLiteral("showsSymbol"), caption.showsSymbol },
        { QStringLiteral("text"), caption.text },
    };
}

bool ThemeData::liquidVisible(double level, bool flowing) const
{
    // Forwards unchanged to LiquidWave, as do the effective-level and phase queries below.
    return LiquidWave::isVisible(level, flowing);
}

double ThemeData::liquidEffectiveLevel(double level, bool flowing) const
{
    return LiquidWave::effectiveLevel(level, flowing);
}

double ThemeData::liquidPhase(double clockSeconds, bool flowing) const
{
    return LiquidWave::phase(clockSeconds, flowing);
}

QVariantList ThemeData::liquidWave(int layer, double width, double height, double phase, double level) const
{
    const auto& layers = LiquidWave::layers();
    // A layer outside the table gives an empty list, so QML draws nothing for it.
    if (layer < 0 || layer >= layers.size())
        return {};
    const auto& spec = layers.at(layer);
    // Each layer scales the shared phase and the base amplitude by its own factors. The wave is
    // drawn over a rectangle anchored at the origin with the given size.
    const auto points = LiquidWave::points(QRectF(0, 0, width, height), phase * spec.phaseFactor, level,
                                           LiquidWave::amplitude * spec.amplitudeFactor, spec.wavelength, spec.closed);
    QVariantList list;
    // Reserving avoids regrowth while each QPointF is wrapped in a QVariant.
    list.reserve(points.size());
    for (const QPointF& p : points)
        list.append(p);
    return list;
}
