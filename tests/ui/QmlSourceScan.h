#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// A small reading of QML source: every object declaration with its type, line and the names of
// the properties it assigns directly (not those of its children). Comments and string contents
// are skipped; JavaScript blocks and object literals are not objects.
namespace QmlSourceScan {

struct Declaration {
    QString type;
    int line = 0;
    QSet<QString> properties;
};

QList<Declaration> declarations(const QString& source);

// Every QML file of the window's module: file name to source.
QMap<QString, QString> moduleSources();
// The QML files below a folder (the test pages), by file name.
QMap<QString, QString> sourcesBelow(const QString& folder);

} // namespace QmlSourceScan
