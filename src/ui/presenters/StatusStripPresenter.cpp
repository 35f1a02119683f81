/*
 * Builds the status strip's view from one Input snapshot. present() calls the separate rules for
 * the eyebrow, headline, detail, accent, badge, ejection chip and buttons, then adds the progress,
 * border, countdown and banner flags. Each rule is a pure function of the Input, so any one can be
 * called alone with the same result. A paused cascade overrides the phase in the eyebrow,
 * headline, detail and buttons.
 */
#include "StatusStripPresenter.h"
#include "utilities/UserText.h"

#include "ColorHex.h"
#include "EjectionDetail.h"
#include "ThemePalette.h"

namespace StatusStripPresenter {

using K = ImportPhase::Kind;

namespace {

// Shared by both cascade branches of eyebrow(), so a paused and a running cascade read the same.
const QString kSecondaryCopy = QStringLiteral("Secondary copy");

} // namespace

// Only these three phases count as active work. They drive the Pause button, the percent, the
// progress bar and the ban on the countdown.
bool isWorking(K kind) { return kind == K::scanning || kind == K::copying || kind == K::verifying; }

QString eyebrow(const Input& in)
{
    // A paused cascade wins over every phase, idle included.
    if (in.isCascadePaused)
        return kSecondaryCopy;
    const K kind = in.progress.phase.kind;
    // Idle is checked before isCascading, so an idle progress never reads as a secondary copy.
    if (kind == K::idle)
        return QStringLiteral("Idle");
    if (in.progress.isCascading)
        return kSecondaryCopy;
    switch (kind) {
    case K::listening: return QStringLiteral("Listening");
    case K::awaitingInput:
    case K::awaitingDuplicateElsewhere: return QStringLiteral("Waiting");
    case K::scanning: return QStringLiteral("Scanning");
    case K::copying:
    case K::verifying: return QStringLiteral("Copying and validating");
    case K::completed: return QStringLiteral("Done");
    case K::failed: return QStringLiteral("Error");
    // Listed so the switch covers every enumerator. A value outside the enum falls through to the
    // final "Idle".
    case K::idle: break;
    }
    return QStringLiteral("Idle");
}

QString headline(const Input& in)
{
    if (in.isCascadePaused)
        return QStringLiteral("Paused");
    const ImportPhase& phase = in.progress.phase;
    switch (phase.kind) {
    case K::idle: return QStringLiteral("No project listening");
    // With nothing armed, the isolated empty string follows the dash.
    case K::listening: return QStringLiteral("Listening — ") + UserText::isolated(in.armedProjectName.value_or(QString()));
    case K::awaitingInput: return QStringLiteral("A value is needed for ") + UserText::isolated(phase.text);
    case K::scanning: return QStringLiteral("Scanning ") + UserText::isolated(phase.text) + QStringLiteral(" for new files…");
    case K::copying:
    case K::verifying: return phase.text;
    case K::awaitingDuplicateElsewhere: return UserText::isolated(phase.fileName) + QStringLiteral(" may already be in another project");
    case K::completed: return QStringLiteral("Import finished — ") + UserText::isolated(phase.text);
    case K::failed: return phase.text;
    }
    return {};
}

QString detail(const Input& in)
{
    if (in.isCascadePaused)
        return QStringLiteral("Secondary copy paused — tap Resume to continue");
    const ImportProgress& p = in.progress;
    switch (p.phase.kind) {
    case K::idle: return QStringLiteral("Pick a project above to start listening");
    case K::listening:
        // For example, 0 devices gives the plug-in hint and 2 gives "2 devices connected · plug in
        // a card to import".
        if (in.connectedDevices == 0)
            return QStringLiteral("Plug in a card: it starts on its own");
        return QString::number(in.connectedDevices) + QStringLiteral(" devices connected · plug in a card to import");
    case K::awaitingInput: {
        QStringList isolatedLabels;
        // An absent label list is treated the same as an empty one and gives the generic prompt.
        // For ["Client", "Camera op"], the result is "Fill in Client, Camera op to start the
        // copy", with each label isolated.
        for (const QString& label : in.inputLabels.value_or(QStringList()))
            isolatedLabels.append(UserText::isolated(label));
        const QString labels = isolatedLabels.join(QStringLiteral(", "));
        if (labels.isEmpty())
            return QStringLiteral("Answer to start the copy");
        return QStringLiteral("Fill in ") + labels + QStringLiteral(" to start the copy");
    }
    // The progress's own scanning label wins. The fixed counting text is used only when it has
    // none.
    case K::scanning: return p.scanningLabel().value_or(QStringLiteral("Counting the files to import"));
    case K::copying:
        if (p.isCascading)
            return QStringLiteral("Copying to the secondary destinations — the card is already free");
        return QStringLiteral("Copying from ") + (p.deviceName ? UserText::isolated(*p.deviceName) : QStringLiteral("card"))
            + QStringLiteral(" to ") + (in.armedProjectName ? UserText::isolated(*in.armedProjectName) : QStringLiteral("the archive"));
    case K::verifying:
        if (p.isCascading)
            return QStringLiteral("Comparing the SHA-256 checksum with the copy on the primary destination");
        return QStringLiteral("Comparing the SHA-256 checksum with the file on the card");
    case K::awaitingDuplicateElsewhere:
        return QStringLiteral("Choose whether to cancel, skip it, or import it anyway — it seems to already be in ")
            + (in.elsewhereProjectName ? UserText::isolated(*in.elsewhereProjectName) : QStringLiteral("another project"));
    case K::completed: {
        // For example, 120 processed and 3 skipped gives "120 files checked · 3 duplicates
        // skipped". With 0 skipped, the text stops after "checked".
        QString text = QString::number(p.processedFiles) + QStringLiteral(" files checked");
        if (p.skippedFiles >= 1)
            text += QStringLiteral(" · ") + QString::number(p.skippedFiles) + QStringLiteral(" duplicates skipped");
        return text;
    }
    case K::failed: return QStringLiteral("The import stopped");
    }
    return {};
}

QColor accent(const Input& in)
{
    // End states and idle have fixed colours. Every other phase takes the armed project's colour.
    switch (in.progress.phase.kind) {
    case K::completed: return ThemePalette::success();
    case K::failed: return ThemePalette::danger();
    case K::idle: return ThemePalette::textTertiary();
    default: break;
    }
    // Amber marks activity with no armed project.
    if (!in.armedProjectName)
        return ThemePalette::amber();
    // An empty accent text falls back to kDefaultAccentHex before ColorHex turns it into a colour.
    return ColorHex::color(in.armedAccentHex.isEmpty() ? kDefaultAccentHex : in.armedAccentHex);
}

QString phaseSymbolName(K kind)
{
    switch (kind) {
    case K::idle: return QStringLiteral("circle.dashed");
    case K::listening: return QStringLiteral("dot.radiowaves.left.and.right");
    case K::awaitingInput: return QStringLiteral("keyboard");
    case K::scanning: return QStringLiteral("magnifyingglass");
    case K::copying:
    case K::verifying: return QStringLiteral("arrow.down.circle");
    case K::awaitingDuplicateElsewhere: return QStringLiteral("exclamationmark.triangle");
    case K::completed: return QStringLiteral("checkmark.circle.fill");
    case K::failed: return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("circle.dashed");
}

QString badgeSymbolName(const ImportProgress& p)
{
    // While cascading, the stacked-layers badge replaces the phase's own symbol.
    return p.isCascading ? QStringLiteral("square.stack.3d.up.fill") : phaseSymbolName(p.phase.kind);
}

std::optional<StatusChip> ejectionChip(const ImportProgress& p)
{
    // No chip without an ejection status. None once the import has completed, either.
    if (!p.ejection || p.phase.kind == K::completed)
        return std::nullopt;
    const EjectionStatus& status = *p.ejection;
    StatusChip chip;
    switch (status.kind) {
    case EjectionStatus::Kind::pending:
        chip = { QStringLiteral("eject"), QStringLiteral("Ejecting…"), ThemePalette::textTertiary(), {} };
        break;
    case EjectionStatus::Kind::done:
        chip = { QStringLiteral("eject.fill"), QStringLiteral("Ejected"), ThemePalette::success(), {} };
        break;
    case EjectionStatus::Kind::refused:
        if (status.reason == EjectionFailureReason::cancelledByUser)
            chip = { QStringLiteral("xmark.circle"), QStringLiteral("Cancelled"), ThemePalette::textTertiary(), {} };
        else
            chip = { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Not ejected"), ThemePalette::warning(), {} };
        break;
    }
    // The detail from ejectionDetail wins when there is one. Without it, pending gets the wait
    // text and every other kind gets the removal text.
    if (const auto why = ejectionDetail(status))
        chip.tooltip = *why;
    else if (status.kind == EjectionStatus::Kind::pending)
        chip.tooltip = QStringLiteral("Ejecting, wait before pulling it out…");
    else
        chip.tooltip = QStringLiteral("The card has been ejected: you can remove it.");
    return chip;
}

QList<Button> buttons(const Input& in)
{
    const bool armed = in.armedProjectName.has_value();
    // Resume for the cascade needs an armed project as well. A paused cascade with nothing armed
    // falls through to the checks below.
    if (in.isCascadePaused && armed)
        return { { QStringLiteral("Resume"), QStringLiteral("secondary"), Action::resumeCascade } };
    // The glass style has no look of its own for a destructive action: Pause is the plain capsule.
    if (isWorking(in.progress.phase.kind))
        return { { QStringLiteral("Pause"), QStringLiteral("secondary"), Action::pause } };
    // Resume (when a device can resume) always comes before Stop listening. Stop listening is the
    // only weighty button.
    if (armed) {
        QList<Button> list;
        if (in.hasResumableDevice)
            list.append({ QStringLiteral("Resume"), QStringLiteral("secondary"), Action::resumeDevice });
        list.append({ QStringLiteral("Stop listening"), QStringLiteral("secondary"), Action::stopListening, true });
        return list;
    }
    return {};
}

// Returns isCascading as is, so a pause during the primary copy is not marked as a cascade pause.
bool pauseMarksCascadePaused(const ImportProgress& progress) { return progress.isCascading; }

View present(const Input& in)
{
    const ImportProgress& p = in.progress;
    View view;
    view.eyebrow = eyebrow(in).toUpper();
    view.headline = headline(in);
    // Only a failure wraps. A paused cascade shows "Paused", so its headline does not wrap even in
    // the failed phase.
    view.headlineWraps = !in.isCascadePaused && in.progress.phase.kind == K::failed;
    view.detail = detail(in);
    view.accent = accent(in);
    view.badgeSymbol = badgeSymbolName(p);
    view.mascot = MascotStates::fromPhase(p.phase.kind);
    view.isWorking = isWorking(p.phase.kind);
    // The percent is set only while working. Otherwise it stays empty.
    if (view.isWorking)
        view.percent = p.percentLabel();
    // A paused cascade keeps its bar visible at the last fraction, with the brighter 0.45 border.
    view.showsProgress = view.isWorking || in.isCascadePaused;
    view.fraction = p.fraction();
    view.borderOpacity = view.showsProgress ? 0.45 : 0.15;
    view.ejectionChip = ejectionChip(p);
    // The countdown is offered whenever no scan, copy or verify is running.
    view.allowsCountdown = !view.isWorking;
    view.buttons = buttons(in);
    // The banner shows only for the completed phase, which is also when ejectionChip returns
    // nothing.
    view.showsBanner = p.phase.kind == K::completed;
    return view;
}

} // namespace StatusStripPresenter
