#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Theme (QML singleton): the shared palette and sizes.
// Colours: amber, amberShadow, ink, success, warning, danger, textPrimary, textSecondary,
// textTertiary, cardFill, cardFillHover, cardStroke, separator, trackFill, mascotCardTop/Bottom,
// mascotGoldLight/Deep, mascotFolderTop/Bottom/Back, materialFill.
// Text styles (pixel sizes): largeTitle, title, title2, title3, headline, body, callout,
// subheadline, footnote, caption, caption2; fontFamily, monoFamily.
// Card and buttons: cardRadius, cardSpacing, cardCaptionSpacing, cardCaptionKerning,
// shadowOffsetY, buttonPaddingH/V, iconButtonSide, iconButtonSymbolSize.
// Functions: colorFromHex(text), projectAccent(hex), faded(color, opacity), and the looks and
// liquid geometry the components draw with.
class ThemeData : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor amberShadow READ amberShadow CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor cardFillHover READ cardFillHover CONSTANT)
    Q_PROPERTY(QColor cardStroke READ cardStroke CONSTANT)
    Q_PROPERTY(QColor separator READ separator CONSTANT)
    Q_PROPERTY(QColor trackFill READ trackFill CONSTANT)
    Q_PROPERTY(QColor mascotCardTop READ mascotCardTop CONSTANT)
    Q_PROPERTY(QColor mascotCardBottom READ mascotCardBottom CONSTANT)
    Q_PROPERTY(QColor mascotGoldLight READ mascotGoldLight CONSTANT)
    Q_PROPERTY(QColor mascotGoldDeep READ mascotGoldDeep CONSTANT)
    Q_PROPERTY(QColor mascotFolderTop READ mascotFolderTop CONSTANT)
    Q_PROPERTY(QColor mascotFolderBottom READ mascotFolderBottom CONSTANT)
    Q_PROPERTY(QColor mascotFolderBack READ mascotFolderBack CONSTANT)
    // Stands in for the translucent blur behind a card.
    Q_PROPERTY(QColor materialFill READ materialFill CONSTANT)

    Q_PROPERTY(int largeTitle MEMBER largeTitle_ CONSTANT)
    Q_PROPERTY(int title MEMBER title_ CONSTANT)
    Q_PROPERTY(int title2 MEMBER title2_ CONSTANT)
    Q_PROPERTY(int title3 MEMBER title3_ CONSTANT)
    Q_PROPERTY(int headline MEMBER headline_ CONSTANT)
    Q_PROPERTY(int body MEMBER body_ CONSTANT)
    Q_PROPERTY(int callout MEMBER callout_ CONSTANT)
    Q_PROPERTY(int subheadline MEMBER subheadline_ CONSTANT)
    Q_PROPERTY(int footnote MEMBER footnote_ CONSTANT)
    Q_PROPERTY(int caption MEMBER caption_ CONSTANT)
    Q_PROPERTY(int caption2 MEMBER caption2_ CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

    Q_PROPERTY(double cardRadius MEMBER cardRadius_ CONSTANT)
    Q_PROPERTY(double cardSpacing MEMBER cardSpacing_ CONSTANT)
    Q_PROPERTY(double cardCaptionSpacing MEMBER cardCaptionSpacing_ CONSTANT)
    Q_PROPERTY(double cardCaptionKerning MEMBER cardCaptionKerning_ CONSTANT)
    Q_PROPERTY(double shadowOffsetY MEMBER shadowOffsetY_ CONSTANT)
    Q_PROPERTY(double buttonPaddingH MEMBER buttonPaddingH_ CONSTANT)
    Q_PROPERTY(double buttonPaddingV MEMBER buttonPaddingV_ CONSTANT)
    Q_PROPERTY(double iconButtonSide MEMBER iconButtonSide_ CONSTANT)
    Q_PROPERTY(int iconButtonSymbolSize MEMBER iconButtonSymbolSize_ CONSTANT)

public:
    explicit ThemeData(QObject* parent = nullptr);

    QColor amber() const;
    QColor amberShadow() const;
    QColor ink() const;
    QColor success() const;
    QColor warning() const;
    QColor danger() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor cardFill() const;
    QColor cardFillHover() const;
    QColor cardStroke() const;
    QColor separator() const;
    QColor trackFill() const;
    QColor mascotCardTop() const;
    QColor mascotCardBottom() const;
    QColor mascotGoldLight() const;
    QColor mascotGoldDeep() const;
    QColor mascotFolderTop() const;
    QColor mascotFolderBottom() const;
    QColor mascotFolderBack() const;
    QColor materialFill() const;

    QString fontFamily() const;
    QString monoFamily() const;

    // Colour of a six-digit hex text; gray when it does not read.
    Q_INVOKABLE QColor colorFromHex(const QString& text) const;
    // A project's accent; empty text gives the palette's first colour.
    Q_INVOKABLE QColor projectAccent(const QString& accentHex) const;
    // `color` with its opacity multiplied by `opacity`.
    Q_INVOKABLE QColor faded(const QColor& color, double opacity) const;
    // `text` with `path` kept whole when the text wraps.
    Q_INVOKABLE QString unbrokenPath(const QString& text, const QString& path) const;

    // { fill, border, borderWidth, label, opacity } of a glass button of `role`; an unknown
    // role warns and draws as "secondary".
    Q_INVOKABLE QVariantMap glassButtonLook(const QString& role, const QColor& tint, bool pressed, bool enabled) const;
    Q_INVOKABLE QVariantMap iconButtonLook(bool pressed, bool enabled) const;
    // { visible, showsSymbol, text } of a glass card's caption row.
    Q_INVOKABLE QVariantMap cardCaption(const QString& title, const QString& systemImage) const;

    // Liquid: whether to draw, the level the waves sit at, the clock phase, and each wave's points.
    Q_INVOKABLE bool liquidVisible(double level, bool flowing) const;
    Q_INVOKABLE double liquidEffectiveLevel(double level, bool flowing) const;
    Q_INVOKABLE double liquidPhase(double clockSeconds, bool flowing) const;
    // Layer 0 back wave, 1 front wave, 2 surface line.
    Q_INVOKABLE QVariantList liquidWave(int layer, double width, double height, double phase, double level) const;

private:
    // Text styles, in pixels.
    int largeTitle_ = 26;
    int title_ = 22;
    int title2_ = 17;
    int title3_ = 15;
    int headline_ = 13;
    int body_ = 13;
    int callout_ = 12;
    int subheadline_ = 11;
    int footnote_ = 10;
    int caption_ = 10;
    int caption2_ = 10;
    double cardRadius_ = 20;
    double cardSpacing_ = 14;
    double cardCaptionSpacing_ = 6;
    double cardCaptionKerning_ = 0.9;
    double shadowOffsetY_ = 10;
    double buttonPaddingH_ = 14;
    double buttonPaddingV_ = 7;
    double iconButtonSide_ = 30;
    int iconButtonSymbolSize_ = 13;
};
