#pragma once

#include "models/TokenSubstitution.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The rules of the per-card input sheet: suggestions, hint, placeholders, the answers handed to
// the controller and the path preview. Every key is the request's label lower-cased.
namespace ImportInputPresenter {

inline const QString kTitle = QStringLiteral("Import details");
inline const QString kPathLabel = QStringLiteral("Path");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kImport = QStringLiteral("Import");
inline const QString kHintNothingRemembered = QStringLiteral(
    "This project's folder structure asks for a value on every card. There's nothing to suggest yet: "
    "leave it empty and that level is left out of the path.");
inline const QString kHintAllRemembered = QStringLiteral(
    "Return confirms the grey values, the ones from the last card. Type to change them.");
inline const QString kHintSomeRemembered = QStringLiteral(
    "Return confirms the grey values already shown. A field with no grey value yet has no history: "
    "leave it empty and that level is left out of the path.");

QString key(const QString& label);
// The last non-empty answers of this project, by key; labels without one have no entry.
QMap<QString, QString> remembered(const QString& projectId, const QStringList& labels,
                                  const QMap<QString, QString>& lastInputValues);
QString hint(const QMap<QString, QString>& remembered, qsizetype labelCount);
// The grey text of a field: the suggestion, else the label itself.
QString placeholder(const QString& label, const QMap<QString, QString>& remembered);
// One entry per label: the typed text trimmed, else the suggestion as stored, else "".
QMap<QString, QString> effectiveValues(const QStringList& labels, const QMap<QString, QString>& typed,
                                       const QMap<QString, QString>& remembered);
QString pathPreview(const QString& pathTemplate, const QString& projectName,
                    const QMap<QString, QString>& effectiveValues, const QList<TokenSubstitution>& substitutions);

} // namespace ImportInputPresenter
