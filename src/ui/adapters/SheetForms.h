#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// SheetForms (QML singleton): the rules the shared form pieces draw with.
// paletteHexes: the ten project colours in order; ringWidth(selectedHex, hex): the white ring of
// a colour circle (2 for the exact selection, else 0).
class SheetForms : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList paletteHexes READ paletteHexes CONSTANT)

public:
    using QObject::QObject;
    QStringList paletteHexes() const;
    Q_INVOKABLE int ringWidth(const QString& selectedHex, const QString& hex) const;
};
