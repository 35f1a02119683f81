/*
 * Feeds the text corrections sheet's QML list with one section per token, built by
 * TokenCorrectionsPresenter::sections from the manager's substitution rules plus the sheet's own
 * drafts_. Adding and removing rules goes through ProjectManager, whose
 * pathTokenSubstitutionsChanged signal runs rebuild. Draft edits update drafts_ and rebuild as
 * well. rebuild overwrites rows in place and reports only the roles that changed, while reset,
 * called from open, empties the drafts and resets the whole model.
 */
#include "TokenCorrectionsModel.h"

#include "utilities/UserText.h"
#include "viewmodels/ProjectManager.h"

#include <QVariantMap>

namespace P = TokenCorrectionsPresenter;

TokenCorrectionsModel::TokenCorrectionsModel(ProjectManager& manager, QObject* parent)
    : QAbstractListModel(parent)
    , manager_(manager)
{
    connect(&manager_, &ProjectManager::pathTokenSubstitutionsChanged, this, &TokenCorrectionsModel::rebuild);
    // Sections start with empty drafts.
    sections_ = P::sections(manager_.pathTokenSubstitutions(), drafts_);
}

int TokenCorrectionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(sections_.size());
}

QVariant TokenCorrectionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= sections_.size())
        return {};
    const P::Section& section = sections_[index.row()];
    switch (role) {
    case TokenRole: return section.token;
    case DescriptionRole: return section.description;
    case RulesRole: {
        // The list of maps is rebuilt on every read; the RulesRole change in rebuild is what makes
        // QML read it again.
        QVariantList rules;
        for (const P::RuleRow& rule : section.rules) {
            rules << QVariantMap { { "id", rule.id },
                                   { "find", rule.find },
                                   { "replacementText", rule.replacementText },
                                   { "removed", rule.removed } };
        }
        return rules;
    }
    case DraftFindRole: return section.draft.find;
    case DraftReplacementRole: return section.draft.replacement;
    case CanAddRole: return section.canAdd;
    case DividerBelowRole: return section.dividerBelow;
    default: return {};
    }
}

QHash<int, QByteArray> TokenCorrectionsModel::roleNames() const
{
    return { { TokenRole, "token" },         { DescriptionRole, "description" },
             { RulesRole, "rules" },         { DraftFindRole, "draftFind" },
             { DraftReplacementRole, "draftReplacement" }, { CanAddRole, "canAdd" },
             { DividerBelowRole, "dividerBelow" } };
}

QString TokenCorrectionsModel::title() const { return P::kTitle; }
QString TokenCorrectionsModel::explanation() const { return P::kExplanation; }
QString TokenCorrectionsModel::findPlaceholder() const { return P::kFindPlaceholder; }
QString TokenCorrectionsModel::replacePlaceholder() const { return P::kReplacePlaceholder; }
QString TokenCorrectionsModel::removeTooltip() const { return P::kRemoveTooltip; }
QString TokenCorrectionsModel::addTooltip() const { return P::kAddTooltip; }
QString TokenCorrectionsModel::doneText() const { return P::kDone; }

void TokenCorrectionsModel::reset()
{
    // The drafts are cleared before the sections are built, so every section's draft starts empty.
    drafts_.clear();
    beginResetModel();
    sections_ = P::sections(manager_.pathTokenSubstitutions(), drafts_);
    endResetModel();
}

void TokenCorrectionsModel::open()
{
    // reset runs even when the sheet is already shown, so reopening discards half-typed drafts.
    reset();
    if (!shown_) {
        shown_ = true;
        emit shownChanged();
    }
}

void TokenCorrectionsModel::done()
{
    if (shown_) {
        shown_ = false;
        emit shownChanged();
    }
}

// Rows change in place so the fields being typed into keep their focus.
void TokenCorrectionsModel::rebuild()
{
    const QList<P::Section> next = P::sections(manager_.pathTokenSubstitutions(), drafts_);
    for (qsizetype i = 0; i < next.size() && i < sections_.size(); ++i) {
        // Sections are paired by index. Rules are compared by id, find and replacementText only.
        const bool rulesChanged = next[i].rules.size() != sections_[i].rules.size()
            || !std::equal(next[i].rules.begin(), next[i].rules.end(), sections_[i].rules.begin(),
                           [](const P::RuleRow& a, const P::RuleRow& b) {
                               return a.id == b.id && a.find == b.find && a.replacementText == b.replacementText;
                           });
        // A draft change also reports CanAddRole, since canAdd is recomputed with the draft.
        const bool draftChanged = !(next[i].draft == sections_[i].draft) || next[i].canAdd != sections_[i].canAdd;
        sections_[i] = next[i];
        QList<int> roles;
        if (rulesChanged)
            roles << RulesRole;
        if (draftChanged)
            roles << DraftFindRole << DraftReplacementRole << CanAddRole;
        // A section with no changed role emits nothing, so a field being typed into is not
        // rebound.
        if (!roles.isEmpty())
            emit dataChanged(index(int(i)), index(int(i)), roles);
    }
}

void TokenCorrectionsModel::refreshToken(const QString&)
{
    // The token is ignored, and every section is rebuilt and compared.
    rebuild();
}

void TokenCorrectionsModel::setDraftFind(const QString& token, const QString& text)
{
    // The text is reduced to one line before it is stored. If that changes it, rebuild reports
    // DraftFindRole so the field shows the stored text.
    drafts_[token].find = UserText::singleLine(text);
    refreshToken(token);
}

void TokenCorrectionsModel::setDraftReplacement(const QString& token, const QString& text)
{
    drafts_[token].replacement = UserText::singleLine(text);
    refreshToken(token);
}

void TokenCorrectionsModel::addRule(const QString& token)
{
    // The draft is read and emptied before the manager call, so a rebuild triggered by the
    // manager's change signal already sees the empty draft.
    const P::Draft draft = drafts_.value(token);
    drafts_[token] = P::Draft {};
    manager_.addTokenSubstitution(token, draft.find, draft.replacement);
    refreshToken(token);
}

void TokenCorrectionsModel::removeRule(const QString& ruleId)
{
    // ruleId is compared as a QUuid, and only the first match is removed; an unknown id removes
    // nothing. The rule is copied first, so the manager receives a value that is not an element of
    // the list it changes.
    for (const TokenSubstitution& rule : manager_.pathTokenSubstitutions()) {
        if (rule.id == QUuid(ruleId)) {
            const TokenSubstitution copy = rule;
            manager_.removeTokenSubstitution(copy);
            return;
        }
    }
}
