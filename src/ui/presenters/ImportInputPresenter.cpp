/*
 * Computes the per-card input sheet from stored answers. remembered() looks up each label's last
 * answer under the key "projectId|label-lowercased". hint() and placeholder() turn those answers
 * into UI text. effectiveValues() merges typed text over them, and pathPreview() passes the merged
 * values to PathTemplateBuilder.
 */
#include "ImportInputPresenter.h"

#include "services/planning/PathTemplateBuilder.h"
#include "utilities/PathSafeName.h"

namespace ImportInputPresenter {

QString key(const QString& label)
{
    return label.toLower();
}

QMap<QString, QString> remembered(const QString& projectId, const QStringList& labels,
                                  const QMap<QString, QString>& lastInputValues)
{
    QMap<QString, QString> result;
    for (const QString& label : labels) {
        // For example, project id "p1" and label "Camera" are looked up under "p1|camera".
        const QString value = lastInputValues.value(projectId + u'|' + key(label));
        if (!value.isEmpty())
            result.insert(key(label), value);
    }
    return result;
}

QString hint(const QMap<QString, QString>& remembered, qsizetype labelCount)
{
    if (remembered.isEmpty())
        return kHintNothingRemembered;
    // Labels differing only in case share a key, so the map can hold fewer entries than labelCount
    // even when every label has an answer.
    if (remembered.size() == labelCount)
        return kHintAllRemembered;
    return kHintSomeRemembered;
}

QString placeholder(const QString& label, const QMap<QString, QString>& remembered)
{
    // With no suggestion the label itself becomes the grey text.
    return remembered.value(key(label), label);
}

QMap<QString, QString> effectiveValues(const QStringList& labels, const QMap<QString, QString>& typed,
                                       const QMap<QString, QString>& remembered)
{
    QMap<QString, QString> result;
    for (const QString& label : labels) {
        const QString k = key(label);
        const QString text = trimmedWhitespace(typed.value(k));
        // Whitespace-only typing falls back to the suggestion, which is used untrimmed; a label
        // with neither maps to an empty string.
        result.insert(k, !text.isEmpty() ? text : remembered.value(k));
    }
    return result;
}

QString pathPreview(const QString& pathTemplate, const QString& projectName,
                    const QMap<QString, QString>& effectiveValues, const QList<TokenSubstitution>& substitutions)
{
    return PathTemplateBuilder::preview(pathTemplate, projectName, effectiveValues, substitutions);
}

} // namespace ImportInputPresenter
