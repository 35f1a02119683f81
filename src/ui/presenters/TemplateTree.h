#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The rules and texts of the folder-structure tree: levels read from a template, the template
// and empty-level flag written back from levels, the variable menu, the preview and the
// summary of per-card values.
namespace TemplateTree {

// The template's levels as typed: split at "/", empty pieces dropped; one empty level when
// nothing is left.
QStringList levelsFromTemplate(const QString& pathTemplate);

struct Commit {
    QString pathTemplate;   // non-empty trimmed levels joined with "/"
    bool hasEmptyLevel = false; // two or more levels and one of them blank

    bool operator==(const Commit&) const = default;
};
Commit commit(const QStringList& levels);

// A level never holds "/": typed text is cut at every "/" into the level and the levels that
// follow it. Empty pieces are dropped, except that a trailing "/" opens one empty level to type in.
QStringList splitTypedLevel(const QString& text);

bool isInput(const QString& levelText);

struct MenuItem {
    QString label;  // empty for a divider
    QString insert;
};
// The variable menu: the per-card value, a divider, then every token with its description.
QList<MenuItem> variableMenu();

// "Client, Camera op: asked on every card you plug in, before the copy"; empty when none.
QString inputSummary(const QString& pathTemplate);

// The path of the sample photo under the template, with the stored text corrections.
QString preview(const QString& pathTemplate);

QString rootTitle(const QString& rootName);
QString sampleFileName();
QString levelPlaceholder();
QString fileRowHelp();
QString addLevelTitle();
QString previewTitle();
QString moveUpHelp();
QString moveDownHelp();
QString deleteHelp();
QString variableMenuHelp();

} // namespace TemplateTree
