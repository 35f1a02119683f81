#pragma once

#include <QColor>
#include <QList>
#include <QString>

// The fixed palette every window and sheet shares. Neutral colours are white at fixed opacities
// on the dark backdrop.
namespace ThemePalette {

struct Entry {
    QString name;
    QColor color;
};

// All 21 members in their table order, each made once.
const QList<Entry>& entries();
// The member's colour; an unknown name gives an invalid QColor.
QColor color(const QString& name);

QColor amber();
QColor amberShadow();
QColor ink();
QColor success();
QColor warning();
QColor danger();
QColor textPrimary();
QColor textSecondary();
QColor textTertiary();
QColor cardFill();
QColor cardFillHover();
QColor cardStroke();
QColor separator();
QColor trackFill();
QColor mascotCardTop();
QColor mascotCardBottom();
QColor mascotGoldLight();
QColor mascotGoldDeep();
QColor mascotFolderTop();
QColor mascotFolderBottom();
QColor mascotFolderBack();

// Stands in for the translucent blur behind cards: the ink base at a strength that keeps white
// text readable over the brightest accent, liquid or tint, while the backdrop still shows.
QColor materialFill();

// The colour a project's accent text draws with: its own, or the palette's first when empty.
QColor projectAccent(const QString& accentHex);

} // namespace ThemePalette
