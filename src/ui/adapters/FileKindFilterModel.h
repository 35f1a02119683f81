#pragma once

#include "models/FileKind.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The file-type filter row's state: the kind list, the two typed extension texts and the lists
// read from them. Owned by its screen, which resets it whenever it replaces the edited project
// and reads the lists back after each `edited()`.
class FileKindFilterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its screen")
    // Each chip: { label, hint, selected }.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString extraText READ extraText WRITE setExtraText NOTIFY changed)
    Q_PROPERTY(QString excludedText READ excludedText WRITE setExcludedText NOTIFY changed)
    Q_PROPERTY(bool importsNothing READ importsNothing NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    explicit FileKindFilterModel(QObject* parent = nullptr);

    // Fills both fields from the lists, which are kept exactly as given: a list shown in normal
    // form is written back only once the user edits its field.
    void reset(const QList<FileKind>& kinds, const QStringList& extraExtensions, const QStringList& excludedExtensions);
    // A change of the excluded list from outside the row; the field follows.
    void setExcludedExtensions(const QStringList& extensions);

    const QList<FileKind>& kinds() const { return kinds_; }
    const QStringList& extraExtensions() const { return extra_; }
    const QStringList& excludedExtensions() const { return excluded_; }

    QVariantList chips() const;
    QString extraText() const { return extraText_; }
    void setExtraText(const QString& text);
    QString excludedText() const { return excludedText_; }
    void setExcludedText(const QString& text);
    bool importsNothing() const;
    QVariantMap texts() const;

    Q_INVOKABLE void toggle(int chipIndex);

signals:
    void changed();
    // The user changed a list.
    void edited();

private:
    QList<FileKind> kinds_;
    QStringList extra_;
    QStringList excluded_;
    QString extraText_;
    QString excludedText_;
};
