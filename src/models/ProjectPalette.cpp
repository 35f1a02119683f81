/*
 * Holds the fixed accent colours and picks one at random for a new project.
 */
#include "ProjectPalette.h"

#include <QRandomGenerator>

namespace ProjectPalette {

const QStringList& hexes()
{
    static const QStringList list = { "FF4FA3", "B14CFF", "4D7CFF", "36D6D6", "3DDC97",
                                      "A0E548", "FFC93C", "FF8A3D", "FF5C5C", "9B6BFF" };
    return list;
}

QString randomHex()
{
    // The bound of 10 matches the list's ten entries, so every index drawn is valid.
    return hexes().at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(10)));
}

} // namespace ProjectPalette
