/*
 * Turns a path template into editable folder levels and back, and supplies the tree editor's
 * texts. levelsFromTemplate splits a stored template into rows, splitTypedLevel keeps "/" out of a
 * row while typing, and commit trims the rows and joins them into the template to store. The
 * variable menu, input summary and preview draw on PathTemplateBuilder's tokens, inputs and
 * preview.
 */
#include "TemplateTree.h"
#include "utilities/UserText.h"

#include "services/planning/PathTemplateBuilder.h"

namespace TemplateTree {

namespace {

// Only tabs and Unicode space separators count. Newlines and other control characters are left in
// place.
bool isLevelSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Trims at both ends only. For example, "\t 2024 " becomes "2024", while "20 24" keeps its inner
// space.
QString trimmedLevel(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLevelSpace(text.at(begin)))
        ++begin;
    while (end > begin && isLevelSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QStringList levelsFromTemplate(const QString& pathTemplate)
{
    // For example, "{YYYY}//Client/" gives ["{YYYY}", "Client"]. An empty template gives one empty
    // level, so the tree always has a row to type in.
    QStringList levels = pathTemplate.split(u'/', Qt::SkipEmptyParts);
    if (levels.isEmpty())
        levels.append(QString());
    return levels;
}

Commit commit(const QStringList& levels)
{
    QStringList filled;
    bool anyEmpty = false;
    // Blank levels are left out of the template but noted. ["{YYYY}", "  ", "Client"] gives
    // "{YYYY}/Client" with the flag set.
    for (const QString& level : levels) {
        const QString trimmed = trimmedLevel(level);
        if (trimmed.isEmpty())
            anyEmpty = true;
        else
            filled.append(trimmed);
    }
    // A single blank level, such as [""], is not flagged because it takes two or more levels.
    return { filled.join(u'/'), levels.size() >= 2 && anyEmpty };
}

QStringList splitTypedLevel(const QString& text)
{
    if (!text.contains(u'/'))
        return { text };
    // The first piece is kept even when empty. For example, "a//b/" gives ["a", "b", ""] and "/b"
    // gives ["", "b"].
    const QStringList pieces = text.split(u'/');
    QStringList result { pieces.constFirst() };
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (!pieces.at(i).isEmpty())
            result.append(pieces.at(i));
    }
    if (text.endsWith(u'/'))
        result.append(QString());
    return result;
}

// A level counts as an input when PathTemplateBuilder finds at least one input match in its text.
bool isInput(const QString& levelText) { return !PathTemplateBuilder::inputMatches(levelText).isEmpty(); }

QList<MenuItem> variableMenu()
{
    // The pair of empty strings is the divider between the per-card value and the token list.
    QList<MenuItem> items {
        { QStringLiteral("{INPUT:Label} — Text asked on every card you plug in"), QStringLiteral("{INPUT:Label}") },
        { QString(), QString() },
    };
    for (const PathTemplateBuilder::TokenInfo& info : PathTemplateBuilder::tokens())
        items.append({ info.token + QStringLiteral(" — ") + info.description, info.token });
    return items;
}

QString inputSummary(const QString& pathTemplate)
{
    QStringList labels;
    for (const PathTemplateInput& input : PathTemplateBuilder::inputs(pathTemplate))
        labels.append(UserText::isolated(input.label()));
    // Empty when the template asks for no per-card values, so the caller can hide the line.
    if (labels.isEmpty())
        return {};
    return labels.join(QStringLiteral(", ")) + QStringLiteral(": asked on every card you plug in, before the copy");
}

QString preview(const QString& pathTemplate)
{
    // Uses a fixed sample text, so the preview does not depend on the real project.
    return PathTemplateBuilder::preview(pathTemplate, QStringLiteral("Wedding Shoot"), {});
}

// An empty root name shows the generic title.
QString rootTitle(const QString& rootName) { return rootName.isEmpty() ? QStringLiteral("Destination") : rootName; }
QString sampleFileName() { return QStringLiteral("IMG_0042.CR3"); }
QString levelPlaceholder() { return QStringLiteral("{YYYY}"); }
QString fileRowHelp() { return QStringLiteral("The file name is always the last level"); }
QString addLevelTitle() { return QStringLiteral("Add level"); }
QString previewTitle() { return QStringLiteral("Preview"); }
QString moveUpHelp() { return QStringLiteral("Move this level up"); }
QString moveDownHelp() { return QStringLiteral("Move this level down"); }
QString deleteHelp() { return QStringLiteral("Delete this level"); }
QString variableMenuHelp() { return QStringLiteral("Insert a variable"); }

} // namespace TemplateTree
