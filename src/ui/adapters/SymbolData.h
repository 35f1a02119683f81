#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Symbols (QML singleton): symbol name as the screens name it ("eject.fill") -> glyph of the
// icon font. fontFamily, glyph(name), has(name), names(). The font is loaded once from the
// system; a missing font or an unknown name is reported as a warning (and draws a question-mark
// glyph), never drawn blank.
class SymbolData : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit SymbolData(QObject* parent = nullptr);

    QString fontFamily() const;
    Q_INVOKABLE QString glyph(const QString& name) const;
    Q_INVOKABLE bool has(const QString& name) const;
    Q_INVOKABLE QStringList names() const;

    // Loads the icon font into the application (once); its family, empty when it is missing.
    static QString loadFont();
};
