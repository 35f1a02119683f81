#pragma once

#include "models/FileRecord.h"
#include "models/Project.h"
#include "services/planning/FolderSizeScanner.h"
#include "services/store/ProjectIntegrityChecker.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct IntegrityCheckState;

// The rules and texts of a project's detail screen: the draft and what saving hands over, the
// figure cards, the recent-file rows, the tool cards and the questions.
namespace ProjectDetailPresenter {

// Fixed texts of the screen and its cards.
inline const QString kBackTooltip = QStringLiteral("Back to projects");
inline const QString kOpenFolderTooltip = QStringLiteral("Open the destination folder");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kSave = QStringLiteral("Save");
inline const QString kDiscard = QStringLiteral("Discard changes");
inline const QString kLockTitle = QStringLiteral("Editing locked");
inline const QString kStopListening = QStringLiteral("Stop listening");
inline const QString kExtensionQuestion = QStringLiteral("Also delete the files already imported?");
inline const QString kExcludeOnly = QStringLiteral("Exclude only, keep the files");
inline const QString kNamePrompt = QStringLiteral("Project name");
inline const QString kChoose = QStringLiteral("Choose\u2026");
inline const QString kWhitelistSwitch = QStringLiteral("Import only from the listed devices");
inline const QString kEmptyWhitelist = QStringLiteral("With an empty list this project won't import from any device.");
inline const QString kAnyDevice = QStringLiteral("The project imports from any card you plug in, except the devices ignored in Settings.");
inline const QString kEmptyLevel = QStringLiteral("Fill in every level, or remove the empty one.");
inline const QString kNoFilesTitle = QStringLiteral("No files imported");
inline const QString kNoFilesMessage = QStringLiteral("Set the project to listen from the home screen and plug in a card.");
inline const QString kDash = QStringLiteral("\u2014");
inline const QString kMeasuring = QStringLiteral("measuring\u2026");
inline const QString kImportInProgress = QStringLiteral("import in progress");
inline const QString kNoImportsYet = QStringLiteral("no imports yet");
inline const QString kShowInFileManager = QStringLiteral("Show in File Manager");
inline const QString kIntegrityDescription = QStringLiteral("Rereads every file already imported and compares it to the checksum recorded at copy time, to catch a file that moved, disappeared or got corrupted later.");
inline const QString kCheckNow = QStringLiteral("Check now");
inline const QString kReadingArchive = QStringLiteral("Reading the archive\u2026");
inline const QString kExportDescription = QStringLiteral("Saves name, color, destination, filters, folder structure and allowed devices to a .corvaneproject file you can pass to another computer. The files already imported are not part of the export: whoever opens it starts empty.");
inline const QString kReportDescription = QStringLiteral("Saves a CSV with every file copied and verified in this project: name, size, checksum and when it arrived.");
inline const QString kExportButton = QStringLiteral("Export the project\u2026");
inline const QString kReportButton = QStringLiteral("Export report\u2026");
inline const QString kExportMessage = QStringLiteral("Choose where to save the project to share");
inline const QString kReportMessage = QStringLiteral("Choose where to save the transfer report");
inline const QString kExportPrompt = QStringLiteral("Export");
inline const QString kDeleteButton = QStringLiteral("Delete the project");
inline const QString kDeleteTooltip = QStringLiteral("Delete the project from Corvane");
inline const QString kDeleteLockedTooltip = QStringLiteral("Stop listening to delete the project");
inline const QString kDeleteLockedWarning = QStringLiteral("A listening project can't be deleted: stop listening above.");
inline const QString kDelete = QStringLiteral("Delete");
inline const QString kProjectSuffix = QStringLiteral("corvaneproject");
inline const QString kReportSuffix = QStringLiteral("csv");

// Only what the user edits on the screen counts as an edit: an import recorded while the
// screen stays open changes the summary and the dates, never the draft's edits.
bool hasUnsavedEdits(const Project& draft, const Project& saved);
// The draft's editable fields over the saved project's bookkeeping (id, last import, dates), so
// a save never writes an older import summary over a newer one.
Project projectToSave(const Project& draft, const Project& saved);
// The saved project's bookkeeping under the draft's edits (the draft the screen keeps).
Project refreshedDraft(const Project& draft, const Project& saved);

QString accentHex(const QString& hex);
QString saveQuestionTitle(const QString& draftName);
QString lockMessage(const std::optional<QString>& armedName);

struct Figure {
    QString value;
    QString caption;
    bool operator==(const Figure&) const = default;
};
Figure archived(const std::optional<FolderSizeScanner::Measurement>& measurement, const QString& destinationPath);
// `liveCounters` holds processed and total files while the main engine imports this project.
Figure imported(const Project& saved, const std::optional<std::pair<int, int>>& liveCounters);
// The last-import date in en_US, abbreviated date and short time, local time zone.
QString lastImportDate(const QDateTime& at);

// Recent files.
inline constexpr int kRecentFilesShown = 12;
QString kindSymbol(FileKind kind);
struct Badge {
    QString text;
    QString colorRole; // a Theme colour name
    bool operator==(const Badge&) const = default;
};
Badge statusBadge(TransferStatus status);
// The lower-cased extension a row offers to exclude; empty: no menu.
QString excludableExtension(const QString& fileName);
QString excludeMenuText(const QString& extension);
QString cameraText(const std::optional<QString>& cameraModel);

// The extension question.
QString excludeAndDeleteText(int importedCount);
QString extensionQuestionMessage(const QString& extension, int importedCount);
QString deletionResult(const QString& extension, int removed);

// Export and report.
QString projectPanelName(const Project& project);
QString reportPanelName(const Project& project);
// The chosen path ending in "." and the suffix (compared without case); appended when missing.
QString withSuffix(const QString& path, const QString& suffix);
QString exportedLine(const QString& path);

// Integrity card.
struct IntegrityLine {
    QString symbol;
    QString text;
    QString colorRole;
    bool operator==(const IntegrityLine&) const = default;
};
struct IntegrityView {
    QString kind; // "idle", "running", "finished", "failed"
    double fraction = 0;
    QString counter;
    QList<IntegrityLine> lines;
    bool operator==(const IntegrityView&) const = default;
};
// Another project's check shows as idle.
IntegrityView integrity(const IntegrityCheckState& state, const std::optional<QString>& checkedProjectId,
                        const QString& projectId);
QList<IntegrityLine> resultSummary(const ProjectIntegrityChecker::Result& result);

// Delete card.
QString deleteDescription(const QString& destinationPath);
QString deleteTitle(const QString& name);
QString deleteMessage(const QString& destinationPath);

} // namespace ProjectDetailPresenter
