/*
 * Checks the ButtonLook presenters against tables of expected looks. Each case goes through glass,
 * icon or cardCaption, and every field of the result is compared with a ThemePalette colour,
 * border width, opacity or text. A glass look's inputs come from the role through isProminentRole
 * and roleTint, as a caller would build them. The streamed role or title names the failing row.
 */
#include "ui/presenters/ButtonLook.h"
#include "ui/presenters/ThemePalette.h"

#include <gtest/gtest.h>

namespace {

TEST(ButtonLook, GlassButtonByRolePressAndEnable)
{
    const QColor tint = ThemePalette::success();
    struct Case {
        const char* role;
        bool pressed;
        bool enabled;
        QColor fill;
        double borderWidth;
        double opacity;
    };
    // Prominent roles (primary, destructive) have no border and secondary has a width of 1.
    // Pressing an enabled glass button drops its opacity from 1.0 to 0.75.
    const Case table[] = {
        { "primary", false, true, tint, 0, 1.0 },
        { "primary", true, true, tint, 0, 0.75 },
        { "secondary", false, true, ThemePalette::cardFillHover(), 1, 1.0 },
        { "secondary", true, true, ThemePalette::cardFillHover(), 1, 0.75 },
        { "destructive", false, true, ThemePalette::danger(), 0, 1.0 },
        // Disabled buttons are dimmed, pressed or not, so they never look pressable.
        { "primary", false, false, tint, 0, ButtonLook::disabledGlassOpacity },
        { "secondary", true, false, ThemePalette::cardFillHover(), 1, ButtonLook::disabledGlassOpacity },
    };
    for (const Case& c : table) {
        const QString role = QString::fromUtf8(c.role);
        const auto look = ButtonLook::glass(ButtonLook::isProminentRole(role), ButtonLook::roleTint(role, tint), c.pressed, c.enabled);
        EXPECT_EQ(look.fill, c.fill) << c.role;
        EXPECT_EQ(look.borderWidth, c.borderWidth) << c.role;
        EXPECT_EQ(look.border, ThemePalette::cardStroke()) << c.role;
        EXPECT_EQ(look.label, ThemePalette::textPrimary()) << c.role;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.role << " pressed " << c.pressed << " enabled " << c.enabled;
    }
    // Keeps the disabled opacity under the pressed 0.75, so a disabled button never reads as a
    // pressed one.
    EXPECT_LT(ButtonLook::disabledGlassOpacity, 0.75);
    // Role names are matched case-sensitively, so "Primary" is not a known role.
    EXPECT_FALSE(ButtonLook::isKnownRole(QStringLiteral("Primary")));
    // With an invalid tint, primary falls back to amber. In the table, the valid success tint is
    // used as is.
    EXPECT_EQ(ButtonLook::roleTint(QStringLiteral("primary"), QColor()), ThemePalette::amber());
}

TEST(ButtonLook, IconButtonKeepsOpacityWhenPressedAndDimsWhenDisabled)
{
    struct Case {
        bool pressed;
        bool enabled;
        QColor fill;
        double opacity;
    };
    // A press only swaps the fill to the hover colour and keeps opacity 1.0. Disabling gives 0.35
    // whether pressed or not.
    const Case table[] = {
        { false, true, ThemePalette::cardFill(), 1.0 },
        { true, true, ThemePalette::cardFillHover(), 1.0 },
        { false, false, ThemePalette::cardFill(), 0.35 },
        { true, false, ThemePalette::cardFillHover(), 0.35 },
    };
    for (const Case& c : table) {
        const auto look = ButtonLook::icon(c.pressed, c.enabled);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.borderWidth, 1);
        EXPECT_EQ(look.label, ThemePalette::textSecondary());
    }
}

TEST(ButtonLook, CardCaptionNeedsATitle)
{
    struct Case {
        const char* title;
        const char* image;
        bool visible;
        bool symbol;
        const char* text;
    };
    // The caption upper-cases the title. An empty title hides it even when an image is given, and
    // the symbol shows only with both a title and an image.
    const Case table[] = {
        { "Delete project", "trash", true, true, "DELETE PROJECT" },
        { "Archived", "", true, false, "ARCHIVED" },
        { "", "trash", false, false, "" },
        { "", "", false, false, "" },
    };
    for (const Case& c : table) {
        const auto caption = ButtonLook::cardCaption(QString::fromUtf8(c.title), QString::fromUtf8(c.image));
        EXPECT_EQ(caption.visible, c.visible) << c.title;
        EXPECT_EQ(caption.showsSymbol, c.symbol) << c.title;
        EXPECT_EQ(caption.text, QString::fromUtf8(c.text));
    }
}

} // namespace
