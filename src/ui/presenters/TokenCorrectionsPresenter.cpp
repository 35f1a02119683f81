/*
 * Builds the rows of the text corrections sheet: sections() walks the path-template tokens in
 * their listed order, gathers each token's rules through TokenSubstitutions::matching, turns them
 * into rows with ruleRow() and attaches any draft kept under that token's text.
 */
#include "TokenCorrectionsPresenter.h"

#include "services/planning/PathTemplateBuilder.h"
#include "utilities/PathSafeName.h"

namespace TokenCorrectionsPresenter {

RuleRow ruleRow(const TokenSubstitution& rule)
{
    // An empty replacement deletes the match, so the row shows the removed marker in place of a
    // blank.
    const bool removed = rule.replacement.isEmpty();
    return { rule.id.toString(QUuid::WithoutBraces), rule.find, removed ? kRemoved : rule.replacement, removed };
}

bool canAdd(const Draft* draft)
{
    return draft && !trimmedWhitespace(draft->find).isEmpty();
}

QList<Section> sections(const QList<TokenSubstitution>& rules, const QHash<QString, Draft>& drafts)
{
    QList<Section> result;
    const auto& tokens = PathTemplateBuilder::tokens();
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Section section;
        section.token = tokens[i].token;
        section.description = tokens[i].description;
        for (const TokenSubstitution& rule : TokenSubstitutions::matching(rules, section.token))
            section.rules << ruleRow(rule);
        const auto draft = drafts.constFind(section.token);
        if (draft != drafts.constEnd())
            section.draft = *draft;
        // Null stands for "no draft yet", which canAdd treats as an empty find, so the add button
        // starts disabled.
        section.canAdd = canAdd(draft != drafts.constEnd() ? &*draft : nullptr);
        // Only the last token's section goes without a divider.
        section.dividerBelow = i + 1 < tokens.size();
        result << section;
    }
    return result;
}

} // namespace TokenCorrectionsPresenter
