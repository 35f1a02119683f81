/*
 * Fixed texts of the already-imported question: its title and subtitle, the note that the choice
 * covers every similar file on the card, and the three answer buttons. explanation() supplies the
 * sentence that names the file and the project.
 */
#pragma once

#include <QString>

// Texts of the already-imported question.
namespace DuplicateElsewherePresenter {

inline const QString kTitle = QStringLiteral("Already imported?");
inline const QString kSubtitle = QStringLiteral("This file seems to already be archived");
inline const QString kNote = QStringLiteral(
    "Whatever you choose applies to every other file on this card that looks the same way.");
inline const QString kCancelImport = QStringLiteral("Cancel import");
inline const QString kImportAnyway = QStringLiteral("Import anyway");
inline const QString kSkip = QStringLiteral("Skip");

QString explanation(const QString& fileName, const QString& elsewhereProjectName);

} // namespace DuplicateElsewherePresenter
