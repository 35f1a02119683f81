#pragma once

#include "models/FileKind.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rules and texts of the file-type filter row: the two kind chips, the typed extension
// lists and the "imports nothing" warning.
namespace FileKindFilter {

// The kinds offered as chips, in chip order.
const QList<FileKind>& offeredKinds();
QString label(FileKind kind);

// Typed text to extensions: split at commas, spaces, semicolons and line breaks; each piece
// trimmed of spaces and tabs, lower-cased, one leading dot removed; empty pieces dropped.
// Typed order and duplicates are kept.
QStringList splitExtensions(const QString& text);
// How a list is shown in its field.
QString joined(const QStringList& extensions);

// Switches one kind: the result holds only offered kinds, in chip order.
QList<FileKind> toggle(const QList<FileKind>& kinds, FileKind kind);

// The chip's tooltip: the kind's first 12 extensions in ascending order, upper-cased, joined
// with ", ", with "…" after the twelfth when there are more.
QString extensionHint(FileKind kind);

bool importsNothing(const QList<FileKind>& kinds, const QStringList& extraExtensions);

QString otherExtensionsLabel();
QString otherExtensionsPlaceholder();
QString excludeExtensionsLabel();
QString excludeExtensionsPlaceholder();
QString excludeHelp();
QString importsNothingWarning();

} // namespace FileKindFilter
