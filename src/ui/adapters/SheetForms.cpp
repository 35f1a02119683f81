/*
 * Hands the project palette and the colour-ring width rule to QML, passing straight through to
 * ProjectPalette and SheetTexts.
 */
#include "SheetForms.h"

#include "models/ProjectPalette.h"
#include "ui/presenters/SheetTexts.h"

QStringList SheetForms::paletteHexes() const { return ProjectPalette::hexes(); }

int SheetForms::ringWidth(const QString& selectedHex, const QString& hex) const
{
    return SheetTexts::colorRingWidth(selectedHex, hex);
}
