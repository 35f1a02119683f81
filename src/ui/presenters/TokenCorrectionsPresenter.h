#pragma once

#include "models/TokenSubstitution.h"

#include <QHash>
#include <QList>
#include <QString>

// The rules of the text corrections sheet: one section per path-template token with its rules
// in the order they apply, and the row for a new rule.
namespace TokenCorrectionsPresenter {

inline const QString kTitle = QStringLiteral("Text corrections");
inline const QString kExplanation = QStringLiteral(
    "Applies to every project. A rule matches anywhere inside the value read for that token \u2014 leave "
    "the replacement empty to remove the match instead of substituting it.");
inline const QString kRemoved = QStringLiteral("(removed)");
inline const QString kFindPlaceholder = QStringLiteral("Find");
inline const QString kReplacePlaceholder = QStringLiteral("Replace with (empty to remove)");
inline const QString kRemoveTooltip = QStringLiteral("Remove this correction");
inline const QString kAddTooltip = QStringLiteral("Add this correction");
inline const QString kDone = QStringLiteral("Done");

struct Draft {
    QString find;
    QString replacement;
    bool operator==(const Draft&) const = default;
};

struct RuleRow {
    QString id;
    QString find;
    QString replacementText; // the replacement, or "(removed)" when it is empty
    bool removed = false;    // drawn italic and dim
};

struct Section {
    QString token;
    QString description;
    QList<RuleRow> rules;
    Draft draft;
    bool canAdd = false;
    bool dividerBelow = true;
};

RuleRow ruleRow(const TokenSubstitution& rule);
// The add button waits for a find that is not blank; a missing draft counts as empty.
bool canAdd(const Draft* draft);
QList<Section> sections(const QList<TokenSubstitution>& rules, const QHash<QString, Draft>& drafts);

} // namespace TokenCorrectionsPresenter
