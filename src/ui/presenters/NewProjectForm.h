#pragma once

#include <QString>

// The rules and texts of the new-project sheet.
namespace NewProjectForm {

// Spaces (every kind) and tabs removed at both ends; line breaks stay.
QString trimmedName(const QString& name);
// Whether a project may carry the name: something is left once trimmed. The detail screen
// holds a saved project to the same rule.
bool isUsableName(const QString& name);
bool canSave(const QString& name, const QString& destinationPath, bool hasEmptyTemplateLevel);
QString destinationText(const QString& destinationPath);
// The tree's root: the destination's last folder name.
QString rootName(const QString& destinationPath);

QString nameLabel();
QString namePlaceholder();
QString destinationLabel();
QString chooseTitle();
QString fileTypesLabel();
QString structureLabel();
QString emptyLevelWarning();
QString cancelTitle();
QString createTitle();

} // namespace NewProjectForm
