#pragma once

#include <QString>
#include <QStringList>

// The ten accent colours offered to projects; the first also stands for "no colour".
namespace ProjectPalette {
const QStringList& hexes();
// One of the ten, picked uniformly at random.
QString randomHex();
} // namespace ProjectPalette
