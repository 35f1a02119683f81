#include "models/ProjectPalette.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ThemePalette.h"

#include <QColor>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb rgb(const QColor& c) { return { c.redF(), c.greenF(), c.blueF() }; }

// `top` (with its own alpha) painted over an opaque `bottom`, as the renderer blends.
Rgb over(const QColor& top, const Rgb& bottom)
{
    const double a = top.alphaF();
    return { top.redF() * a + bottom.r * (1 - a), top.greenF() * a + bottom.g * (1 - a),
             top.blueF() * a + bottom.b * (1 - a) };
}

double luminance(const Rgb& c)
{
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(const Rgb& a, const Rgb& b)
{
    double la = luminance(a);
    double lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

} // namespace

// A card (material stand-in, then the card fill) over the worst backdrop a high liquid gives:
// the accent itself, opaque. Primary text must stay readable (4.5:1), secondary text at 3:1.
TEST(CardContrast, TextOnACardStaysReadableOverAHighLiquidOfEveryAccent)
{
    QStringList accents = ProjectPalette::hexes();
    accents << QStringLiteral("FDB600") << QStringLiteral("F0A300");
    for (const QString& hex : accents) {
        SCOPED_TRACE(hex.toStdString());
        const Rgb backdrop = rgb(ColorHex::color(hex));
        const Rgb card = over(ThemePalette::cardFill(), over(ThemePalette::materialFill(), backdrop));
        EXPECT_GE(contrast(over(ThemePalette::textPrimary(), card), card), 4.5);
        EXPECT_GE(contrast(over(ThemePalette::textSecondary(), card), card), 3.0);
    }
}

// The stand-in stays glass: over the plain ink base a card looks as the palette's card fill
// alone, and a bright backdrop still shows through.
TEST(CardContrast, TheMaterialStandInKeepsTheGlassLook)
{
    const Rgb ink = rgb(ThemePalette::ink());
    const Rgb plain = over(ThemePalette::cardFill(), ink);
    const Rgb withMaterial = over(ThemePalette::cardFill(), over(ThemePalette::materialFill(), ink));
    EXPECT_NEAR(withMaterial.r, plain.r, 1e-6);
    EXPECT_NEAR(withMaterial.g, plain.g, 1e-6);
    EXPECT_NEAR(withMaterial.b, plain.b, 1e-6);
    EXPECT_LT(ThemePalette::materialFill().alphaF(), 0.75);
    const Rgb amberCard = over(ThemePalette::cardFill(), over(ThemePalette::materialFill(), rgb(ThemePalette::amber())));
    EXPECT_GT(amberCard.r - amberCard.b, 0.2) << "the accent no longer shows through the card";
}
