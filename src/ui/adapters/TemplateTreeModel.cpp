/*
 * Keeps the folder levels as a list model and writes them back into a path template. reset
 * rebuilds the rows from a template without emitting edited. Each user edit changes the rows
 * through the matching begin/end row calls and refreshes rows whose position-dependent roles
 * changed. Then commit rebuilds the template, the empty-level flag and the preview from the level
 * texts, and emits changed and edited. Each level keeps a random id across edits and moves, so
 * views can keep their delegates.
 */
#include "TemplateTreeModel.h"

#include "utilities/UserText.h"
#include "ui/presenters/TemplateTree.h"

#include <QUuid>

TemplateTreeModel::TemplateTreeModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Starts with the levels of an empty template.
    reset(QString());
}

TemplateTreeModel::Level TemplateTreeModel::newLevel(const QString& text)
{
    // A fresh UUID per level gives the levelId role an identity that survives text changes and
    // moves.
    return { QUuid::createUuid().toString(QUuid::WithoutBraces), text };
}

void TemplateTreeModel::reset(const QString& pathTemplate)
{
    beginResetModel();
    levels_.clear();
    for (const QString& text : TemplateTree::levelsFromTemplate(pathTemplate))
        levels_.append(newLevel(text));
    endResetModel();
    // The template is stored as given rather than rebuilt from the rows, so reset writes nothing
    // back.
    pathTemplate_ = pathTemplate;
    hasEmptyLevel_ = false;
    preview_ = TemplateTree::preview(pathTemplate_);
    emit changed();
}

void TemplateTreeModel::setRootName(const QString& rootName)
{
    if (rootName_ == rootName)
        return;
    rootName_ = rootName;
    emit changed();
}

int TemplateTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(levels_.size());
}

QVariant TemplateTreeModel::data(const QModelIndex& index, int role) const
{
    // A valid index already has a row of zero or more, so only the upper bound is checked.
    if (!index.isValid() || index.row() >= levels_.size())
        return {};
    const int row = index.row();
    const Level& level = levels_.at(row);
    switch (role) {
    case LevelIdRole:
        return level.id;
    case TextRole:
        return level.text;
    case IsInputRole:
        return TemplateTree::isInput(level.text);
    case SymbolRole:
        return TemplateTree::isInput(level.text) ? QStringLiteral("keyboard") : QStringLiteral("folder");
    case CanMoveUpRole:
        return row > 0;
    case CanMoveDownRole:
        // The last row cannot move down, just as the first cannot move up.
        return row < levels_.size() - 1;
    case IndentRole:
        // The first level gets indent 1, one step under the root title.
        return row + 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> TemplateTreeModel::roleNames() const
{
    return {
        { LevelIdRole, "levelId" },
        { TextRole, "levelText" },
        { IsInputRole, "isInput" },
        { SymbolRole, "symbol" },
        { CanMoveUpRole, "canMoveUp" },
        { CanMoveDownRole, "canMoveDown" },
        { IndentRole, "indent" },
    };
}

QString TemplateTreeModel::rootTitle() const { return TemplateTree::rootTitle(rootName_); }
QString TemplateTreeModel::inputSummary() const { return TemplateTree::inputSummary(pathTemplate_); }

QStringList TemplateTreeModel::levelTexts() const
{
    QStringList texts;
    for (const Level& level : levels_)
        texts.append(level.text);
    return texts;
}

QVariantList TemplateTreeModel::variableMenu() const
{
    QVariantList items;
    for (const TemplateTree::MenuItem& item : TemplateTree::variableMenu())
        items.append(QVariantMap { { QStringLiteral("label"), item.label }, { QStringLiteral("insert"), item.insert } });
    return items;
}

QVariantMap TemplateTreeModel::texts() const
{
    return {
        { QStringLiteral("fileName"), TemplateTree::sampleFileName() },
        { QStringLiteral("fileHelp"), TemplateTree::fileRowHelp() },
        { QStringLiteral("levelPlaceholder"), TemplateTree::levelPlaceholder() },
        { QStringLiteral("addLevel"), TemplateTree::addLevelTitle() },
        { QStringLiteral("preview"), TemplateTree::previewTitle() },
        { QStringLiteral("moveUp"), TemplateTree::moveUpHelp() },
        { QStringLiteral("moveDown"), TemplateTree::moveDownHelp() },
        { QStringLiteral("delete"), TemplateTree::deleteHelp() },
        { QStringLiteral("variables"), TemplateTree::variableMenuHelp() },
    };
}

void TemplateTreeModel::setLevelText(int row, const QString& text)
{
    if (row < 0 || row >= levels_.size())
        return;
    // The text is collapsed to one line before splitting. For example, typing "a/b/c" in row 1
    // gives pieces a, b and c: row 1 becomes "a", rows 2 and 3 are inserted with "b" and "c", and
    // row 3 takes the focus.
    const QStringList pieces = TemplateTree::splitTypedLevel(UserText::singleLine(text));
    if (levels_[row].text != pieces.constFirst()) {
        levels_[row].text = pieces.constFirst();
        emit dataChanged(index(row), index(row));
    } else if (pieces.size() == 1) {
        commit();
        return;
    }
    if (pieces.size() > 1) {
        // A level holds no "/": the typed text opens the levels that follow it.
        const int first = row + 1;
        const int last = row + static_cast<int>(pieces.size()) - 1;
        beginInsertRows({}, first, last);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            levels_.insert(row + i, newLevel(pieces.at(i)));
        endInsertRows();
        // The moves allowed change at the edges of the inserted rows.
        emit dataChanged(index(0), index(static_cast<int>(levels_.size()) - 1));
        commit();
        emit focusRequested(last);
        return;
    }
    commit();
}

void TemplateTreeModel::insertVariable(int row, const QString& token)
{
    if (row < 0 || row >= levels_.size())
        return;
    // The token is appended to the end of the level's text and goes through the same splitting as
    // typed text.
    setLevelText(row, levels_.at(row).text + token);
}

void TemplateTreeModel::swap(int row, int other)
{
    // moveUp on the first row or moveDown on the last gives an out-of-range other, which returns
    // here.
    if (row < 0 || other < 0 || row >= levels_.size() || other >= levels_.size())
        return;
    const int low = std::min(row, other);
    // For adjacent rows, moving the lower row above the upper one is the same as swapping them;
    // for example, swap(2, 1) moves row 2 to row 1.
    beginMoveRows({}, low + 1, low + 1, {}, low);
    levels_.swapItemsAt(row, other);
    endMoveRows();
    // Both rows' move flags and indents depend on their positions, so both rows are refreshed.
    emit dataChanged(index(low), index(low + 1));
    commit();
}

void TemplateTreeModel::moveUp(int row) { swap(row, row - 1); }
void TemplateTreeModel::moveDown(int row) { swap(row, row + 1); }

void TemplateTreeModel::removeLevel(int row)
{
    if (row < 0 || row >= levels_.size())
        return;
    beginRemoveRows({}, row, row);
    levels_.removeAt(row);
    endRemoveRows();
    // Every row after the removed one shifts its indent and move flags. Refreshing all rows also
    // covers a new first or last row.
    if (!levels_.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(levels_.size()) - 1));
    commit();
}

void TemplateTreeModel::addLevel()
{
    const int row = static_cast<int>(levels_.size());
    beginInsertRows({}, row, row);
    levels_.append(newLevel(QString()));
    endInsertRows();
    // The previous last row can now move down.
    if (row > 0)
        emit dataChanged(index(row - 1), index(row - 1));
    commit();
    emit focusRequested(row);
}

void TemplateTreeModel::refreshPreview()
{
    const QString fresh = TemplateTree::preview(pathTemplate_);
    // Signals only on a real change.
    if (fresh == preview_)
        return;
    preview_ = fresh;
    emit changed();
}

void TemplateTreeModel::commit()
{
    const TemplateTree::Commit result = TemplateTree::commit(levelTexts());
    hasEmptyLevel_ = result.hasEmptyLevel;
    pathTemplate_ = result.pathTemplate;
    preview_ = TemplateTree::preview(pathTemplate_);
    emit changed();
    // changed comes first, so bound properties update before listeners of edited read pathTemplate
    // and hasEmptyLevel.
    emit edited();
}
