/*
 * Checks that colour text is read into a 24-bit value or refused, that a refused text draws in a
 * standard gray, and that the theme palette holds its listed members. A parameterised table drives
 * `value()` and `color()` on the same text, so every accepted text must also give an opaque colour
 * with matching channels. The remaining tests check the colour spec, the palette's member count,
 * its translucent white tones, and how a project's accent falls back.
 */
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ThemePalette.h"

#include <gtest/gtest.h>

namespace {

// One table row: the text as typed, and the value it must read as, or nullopt where it must be
// refused.
struct HexCase {
    const char* text;
    std::optional<quint32> value;
};

class ColorHexTable : public ::testing::TestWithParam<HexCase> {};

TEST_P(ColorHexTable, ReadsOrFallsBackToGray)
{
    const HexCase c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(ColorHex::value(text), c.value) << c.text;
    const QColor color = ColorHex::color(text);
    if (c.value) {
        // The expected value is split into channels. For 0xFDB600: `>> 16` gives red 0xFD, `(>> 8)
        // & 0xFF` gives green 0xB6 and `& 0xFF` gives blue 0x00. Alpha is fixed at 255.
        EXPECT_EQ(color.rgba(), qRgba(int(*c.value >> 16), int((*c.value >> 8) & 0xFF), int(*c.value & 0xFF), 255)) << c.text;
    } else {
        // A refused text never yields an invalid QColor; it yields the gray fallback.
        EXPECT_EQ(color, ColorHex::standardGray()) << c.text;
    }
}

// The rows pin the accepted shape: at most one leading "#", then exactly six characters in either
// letter case. A leading "+" takes one of the six, and "-" passes only before zero.
INSTANTIATE_TEST_SUITE_P(Texts, ColorHexTable,
    ::testing::Values(
        HexCase { "FDB600", 0xFDB600 },
        HexCase { "#FDB600", 0xFDB600 },
        HexCase { "fdb600", 0xFDB600 },
        HexCase { "#fDb600", 0xFDB600 },
        HexCase { "000000", 0x000000 },
        HexCase { "##FDB600", std::nullopt },   // only one "#" is removed
        HexCase { "#FDB60#", std::nullopt },
        HexCase { "FDB60", std::nullopt },
        HexCase { "FDB6000", std::nullopt },
        HexCase { "", std::nullopt },
        HexCase { "#", std::nullopt },
        HexCase { "FDB 00", std::nullopt },
        HexCase { "FDBG00", std::nullopt },
        HexCase { " FDB60", std::nullopt },
        HexCase { "+FFFFF", 0x0FFFFF },          // the reader's sign: five digits after "+"
        HexCase { "#+00001", 0x000001 },
        HexCase { "-00000", 0x000000 },          // minus only before zero
        HexCase { "-00001", std::nullopt },
        HexCase { "-FFFFF", std::nullopt },
        HexCase { "++FFFF", std::nullopt },
        HexCase { "0xFFFF", std::nullopt },
        HexCase { "FFFFF+", std::nullopt },
        HexCase { "ＦＦＦＦＦＦ", std::nullopt }));  // full-width letters are not digits

TEST(ColorHex, ColoursAreOpaqueSrgb)
{
    const QColor c = ColorHex::color(QStringLiteral("3DDC97"));
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_EQ(c.spec(), QColor::Rgb);
    // Only red is checked numerically: 0x3D / 255 is about 0.239, within 1e-4.
    EXPECT_NEAR(c.redF(), 0x3D / 255.0, 1e-4);
}

// The table holds thirteen opaque members and the whites list eight translucent ones, and 13 + 8
// gives the 21 checked below.
TEST(ThemePalette, HasTheTwentyOneMembersWithTheirValues)
{
    struct Expect {
        const char* name;
        QRgb rgba;
    };
    const Expect table[] = {
        { "amber", qRgba(0xFD, 0xB6, 0x00, 255) },
        { "amberShadow", qRgba(0xF0, 0xA3, 0x00, 255) },
        { "ink", qRgba(0x14, 0x0A, 0x02, 255) },
        { "success", qRgba(0x3D, 0xDC, 0x97, 255) },
        { "warning", qRgba(0xFF, 0xC9, 0x4D, 255) },
        { "danger", qRgba(0xFF, 0x6B, 0x62, 255) },
        { "mascotCardTop", qRgba(0x4A, 0x4A, 0x4F, 255) },
        { "mascotCardBottom", qRgba(0x17, 0x15, 0x1A, 255) },
        { "mascotGoldLight", qRgba(0xFD, 0xE6, 0x66, 255) },
        { "mascotGoldDeep", qRgba(0xF2, 0x96, 0x0A, 255) },
        { "mascotFolderTop", qRgba(0xFC, 0xD3, 0x4D, 255) },
        { "mascotFolderBottom", qRgba(0xFE, 0x5A, 0x00, 255) },
        { "mascotFolderBack", qRgba(0xE8, 0x85, 0x0A, 255) },
    };
    EXPECT_EQ(ThemePalette::entries().size(), 21);
    for (const Expect& e : table)
        EXPECT_EQ(ThemePalette::color(QString::fromUtf8(e.name)).rgba(), e.rgba) << e.name;

    const struct {
        const char* name;
        double opacity;
    } whites[] = { { "textPrimary", 1.0 }, { "textSecondary", 0.70 }, { "textTertiary", 0.45 }, { "cardFill", 0.10 },
                   { "cardFillHover", 0.17 }, { "cardStroke", 0.15 }, { "separator", 0.10 }, { "trackFill", 0.14 } };
    for (const auto& w : whites) {
        const QColor c = ThemePalette::color(QString::fromUtf8(w.name));
        EXPECT_EQ(c.red(), 255) << w.name;
        EXPECT_EQ(c.green(), 255) << w.name;
        EXPECT_EQ(c.blue(), 255) << w.name;
        // Alpha is held in 8 bits, so 0.70 becomes 179/255, about 0.702. The rounding error stays
        // under 1/510, about 0.002, inside the 0.003 allowed.
        EXPECT_NEAR(c.alphaF(), w.opacity, 0.003) << w.name;
    }
    // An unknown name gives an invalid colour, not the gray used for bad hex text.
    EXPECT_FALSE(ThemePalette::color(QStringLiteral("nope")).isValid());
}

TEST(ThemePalette, ProjectWithoutAccentDrawsInTheFirstPaletteColour)
{
    // With no accent stored, the project is drawn in the palette's first colour, FF4FA3. A stored
    // text that fails to read falls to gray like any other hex text.
    EXPECT_EQ(ThemePalette::projectAccent(QString()).rgba(), qRgba(0xFF, 0x4F, 0xA3, 255));
    EXPECT_EQ(ThemePalette::projectAccent(QStringLiteral("3DDC97")).rgba(), qRgba(0x3D, 0xDC, 0x97, 255));
    EXPECT_EQ(ThemePalette::projectAccent(QStringLiteral("bad")), ColorHex::standardGray());
}

} // namespace
