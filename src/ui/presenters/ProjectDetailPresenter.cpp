/*
 * Pure helpers for the project detail screen. They merge a draft's editable fields onto the saved
 * project to detect and save edits, and they format the archive and import figures, the status
 * badges and the file-type menus. They also name the files offered in save panels and turn an
 * integrity check's state into a view for one project. User-provided names and paths go through
 * UserText::isolated before they are placed into sentences.
 */
#include "ProjectDetailPresenter.h"
#include "utilities/UserText.h"

#include "viewmodels/IntegrityCheckState.h"

#include "services/exchange/ImportReportWriter.h"
#include "services/exchange/ProjectTransfer.h"
#include "utilities/ByteCount.h"
#include "utilities/FileHelpers.h"

#include <QLocale>

namespace ProjectDetailPresenter {

namespace {

// Only the fields the detail screen edits come from the draft. Every other field of base, such as
// import history, stays as saved.
Project withEdits(Project base, const Project& draft)
{
    base.name = draft.name;
    base.destinationPath = draft.destinationPath;
    base.secondaryDestinationPaths = draft.secondaryDestinationPaths;
    base.pathTemplate = draft.pathTemplate;
    base.includedKinds = draft.includedKinds;
    base.includedExtensions = draft.includedExtensions;
    base.excludedExtensions = draft.excludedExtensions;
    base.accentHex = draft.accentHex;
    base.enforcesDeviceWhitelist = draft.enforcesDeviceWhitelist;
    base.allowedDevices = draft.allowedDevices;
    return base;
}

QString folderName(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes are removed but a lone "/" is kept, so lastPathComponent still sees the
    // root.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return lastPathComponent(trimmed);
}

} // namespace

bool hasUnsavedEdits(const Project& draft, const Project& saved)
{
    // Draft changes to fields that withEdits does not copy never count as unsaved edits.
    return withEdits(saved, draft) != saved;
}

Project projectToSave(const Project& draft, const Project& saved) { return withEdits(saved, draft); }
Project refreshedDraft(const Project& draft, const Project& saved) { return withEdits(saved, draft); }

// An empty accent falls back to the default accent text.
QString accentHex(const QString& hex) { return hex.isEmpty() ? QStringLiteral("FF4FA3") : hex; }

QString saveQuestionTitle(const QString& draftName)
{
    return QStringLiteral("Save the changes to ") + UserText::isolated(draftName) + u'?';
}

QString lockMessage(const std::optional<QString>& armedName)
{
    return (armedName ? UserText::isolated(*armedName) : QStringLiteral("A project")) + QStringLiteral(" is listening. ")
        + QStringLiteral("Stop it to change the settings.");
}

Figure archived(const std::optional<FolderSizeScanner::Measurement>& measurement, const QString& destinationPath)
{
    // Before the folder scan reports, the figure shows a dash with the measuring note.
    if (!measurement)
        return { kDash, kMeasuring };
    return { formattedByteCount(measurement->bytes),
             QString::number(measurement->files) + QStringLiteral(" files in ") + UserText::isolated(folderName(destinationPath)) };
}

Figure imported(const Project& saved, const std::optional<std::pair<int, int>>& liveCounters)
{
    // Live counters, while an import runs, override the saved summary and are shown as "first /
    // second".
    if (liveCounters)
        return { QString::number(liveCounters->first) + QStringLiteral(" / ") + QString::number(liveCounters->second),
                 kImportInProgress };
    const QString value = saved.lastImportSummary().value_or(kDash);
    if (!saved.lastImportAt)
        return { value, kNoImportsYet };
    return { value, lastImportDate(*saved.lastImportAt) };
}

QString lastImportDate(const QDateTime& at)
{
    // A fixed US English locale keeps month names and the AM/PM marker the same whatever the
    // system language is.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(at.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString kindSymbol(FileKind kind)
{
    switch (kind) {
    case FileKind::photo: return QStringLiteral("photo");
    case FileKind::video: return QStringLiteral("video");
    case FileKind::audio: return QStringLiteral("waveform");
    case FileKind::sidecar: return QStringLiteral("doc.text");
    // Files of kind `other` fall through to the generic document symbol.
    case FileKind::other: break;
    }
    return QStringLiteral("doc");
}

Badge statusBadge(TransferStatus status)
{
    switch (status) {
    case TransferStatus::pending: return { QStringLiteral("Queued"), QStringLiteral("textSecondary") };
    case TransferStatus::copying: return { QStringLiteral("Copying"), QStringLiteral("amber") };
    case TransferStatus::verifying: return { QStringLiteral("Verifying SHA-256"), QStringLiteral("amber") };
    case TransferStatus::completed: return { QStringLiteral("Verified copy"), QStringLiteral("success") };
    case TransferStatus::skippedDuplicate: return { QStringLiteral("Already archived"), QStringLiteral("warning") };
    // Failed, and any value outside the listed cases, fall through to the Error badge.
    case TransferStatus::failed: break;
    }
    return { QStringLiteral("Error"), QStringLiteral("danger") };
}

// Lower-cased so "IMG.JPG" and "img.jpg" offer the same "jpg" exclusion.
QString excludableExtension(const QString& fileName) { return pathExtension(fileName).toLower(); }

QString excludeMenuText(const QString& extension)
{
    return QStringLiteral("Exclude .") + extension + QStringLiteral(" files");
}

QString cameraText(const std::optional<QString>& cameraModel) { return cameraModel.value_or(kDash); }

QString excludeAndDeleteText(int importedCount)
{
    return QStringLiteral("Exclude and delete ") + QString::number(importedCount) + QStringLiteral(" file(s)");
}

QString extensionQuestionMessage(const QString& extension, int importedCount)
{
    return QString::number(importedCount) + QStringLiteral(" .") + extension
        + QStringLiteral(" file(s) imported by Corvane are already ")
        + QStringLiteral("in the archive. Excluding the extension only stops new ones from being copied.");
}

QString deletionResult(const QString& extension, int removed)
{
    return QString::number(removed) + QStringLiteral(" .") + extension
        + QStringLiteral(" file(s) removed from the archive and its history.");
}

QString projectPanelName(const Project& project)
{
    // The panel shows the name without the appended extension; a dot inside the name stays.
    const QString suggested = ProjectTransfer::suggestedFileName(project);
    const QString appended = u'.' + kProjectSuffix;
    // Only a trailing "." plus the project suffix is removed, so in "Trip.v2" followed by that
    // suffix, "Trip.v2" keeps its inner dot.
    return suggested.endsWith(appended) ? suggested.chopped(appended.size()) : suggested;
}

QString reportPanelName(const Project& project) { return ImportReportWriter::suggestedFileName(project); }

QString withSuffix(const QString& path, const QString& suffix)
{
    const QString ending = u'.' + suffix;
    // The match ignores case, and the file name must be longer than the ending. For example, a
    // path ending in "/.json" with suffix "json" still gets a second ".json".
    if (path.endsWith(ending, Qt::CaseInsensitive) && lastPathComponent(path).size() > ending.size())
        return path;
    return path + ending;
}

QString exportedLine(const QString& path) { return QStringLiteral("Exported to ") + UserText::isolated(lastPathComponent(path)); }

QList<IntegrityLine> resultSummary(const ProjectIntegrityChecker::Result& result)
{
    // A check with nothing missing and nothing corrupted gives one success line with the checked
    // count. Otherwise there is one line per problem kind, missing first.
    if (result.missing.isEmpty() && result.corrupted.isEmpty())
        return { { QStringLiteral("checkmark.circle"),
                   QString::number(result.checked) + QStringLiteral(" file(s) checked, all intact."),
                   QStringLiteral("success") } };
    QList<IntegrityLine> lines;
    if (!result.missing.isEmpty())
        lines.append({ QStringLiteral("questionmark.folder"),
                       QString::number(result.missing.size()) + QStringLiteral(" file(s) missing from the archive."),
                       QStringLiteral("warning") });
    if (!result.corrupted.isEmpty())
        lines.append({ QStringLiteral("exclamationmark.triangle"),
                       QString::number(result.corrupted.size())
                           + QStringLiteral(" file(s) no longer match their checksum."),
                       QStringLiteral("danger") });
    return lines;
}

IntegrityView integrity(const IntegrityCheckState& state, const std::optional<QString>& checkedProjectId,
                        const QString& projectId)
{
    IntegrityView view;
    view.kind = QStringLiteral("idle");
    // The view stays idle unless a check is under way for this same project. A nullopt checked id
    // never matches.
    if (state.isIdle() || checkedProjectId != projectId)
        return view;
    switch (state.kind) {
    case IntegrityCheckState::Kind::running:
        view.kind = QStringLiteral("running");
        // A total below one means the archive is still being read, so the fraction is 0 and there
        // is no division by zero. For example, 3 of 12 files done gives 0.25.
        view.fraction = state.total < 1 ? 0.0 : double(state.done) / double(state.total);
        view.counter = state.total < 1 ? kReadingArchive
                                       : QString::number(state.done) + QStringLiteral(" of ")
                + QString::number(state.total) + QStringLiteral(" files checked\u2026");
        break;
    case IntegrityCheckState::Kind::finished:
        view.kind = QStringLiteral("finished");
        view.lines = resultSummary(state.result);
        break;
    case IntegrityCheckState::Kind::failed:
        view.kind = QStringLiteral("failed");
        // A failed check shows its message as a single danger line.
        view.lines = { { QStringLiteral("exclamationmark.triangle"), state.message, QStringLiteral("danger") } };
        break;
    case IntegrityCheckState::Kind::idle:
        break;
    }
    return view;
}

QString deleteDescription(const QString& destinationPath)
{
    return QStringLiteral("The project and the history of its imports disappear from Corvane. ")
        + QStringLiteral("The files already archived in ") + UserText::isolated(destinationPath) + QStringLiteral(" stay where they are: ")
        + QStringLiteral("nothing is deleted from the disk.");
}

QString deleteTitle(const QString& name) { return QStringLiteral("Delete the project ") + UserText::isolated(name) + u'?'; }

QString deleteMessage(const QString& destinationPath)
{
    return QStringLiteral("The settings and the import history disappear. ")
        + QStringLiteral("The files already copied to ") + UserText::isolated(destinationPath) + QStringLiteral(" stay on the disk, ")
        + QStringLiteral("but Corvane will no longer know it imported them.");
}

} // namespace ProjectDetailPresenter
