#pragma once

#include <QColor>
#include <QString>

// How the glass capsule button and the round icon button draw for their flags.
namespace ButtonLook {

struct Look {
    QColor fill;
    QColor border;
    double borderWidth = 0;
    QColor label;
    double opacity = 1;
};

// A disabled glass button is dimmed so it does not look pressable.
inline constexpr double disabledGlassOpacity = 0.4;

Look glass(bool prominent, const QColor& tint, bool pressed, bool enabled);

// "primary" is prominent in the given tint, "destructive" prominent in the danger colour,
// "secondary" (and any other role) is the plain capsule.
bool isProminentRole(const QString& role);
QColor roleTint(const QString& role, const QColor& tint);
bool isKnownRole(const QString& role);

Look icon(bool pressed, bool enabled);

// The caption row of a glass card: shown only with a title; the symbol only with both.
struct CardCaption {
    bool visible = false;
    bool showsSymbol = false;
    QString text;
};
CardCaption cardCaption(const QString& title, const QString& systemImage);

} // namespace ButtonLook
