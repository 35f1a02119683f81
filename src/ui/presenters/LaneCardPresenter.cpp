/*
 * Turns one parallel lane's import progress and its pause flag into a card View. Each text helper
 * checks the cascade pause first, so a paused lane shows pause wording whatever its phase is. Only
 * then does it fall back to the phase kind. `present` runs every helper once and uses the working
 * state to pick the control, the percent and the progress styling. The badge and the working test
 * come from StatusStripPresenter, and the mascot comes from MascotStates, so those rules match the
 * status strip.
 */
#include "LaneCardPresenter.h"

#include "StatusStripPresenter.h"

namespace LaneCardPresenter {

using K = ImportPhase::Kind;

namespace {

const QString kSecondaryCopy = QStringLiteral("Secondary copy");

} // namespace

QString eyebrow(const Input& in)
{
    // A paused or cascading lane is copying to a secondary destination, and that overrides every
    // phase label.
    if (in.isCascadePaused || in.progress.isCascading)
        return kSecondaryCopy;
    switch (in.progress.phase.kind) {
    case K::awaitingInput:
    case K::awaitingDuplicateElsewhere: return QStringLiteral("Waiting");
    case K::scanning: return QStringLiteral("Scanning");
    case K::copying:
    case K::verifying: return QStringLiteral("Copying and validating");
    case K::completed: return QStringLiteral("Done");
    case K::failed: return QStringLiteral("Error");
    case K::idle: return {};
    case K::listening: return QStringLiteral("Listening");
    }
    // Reached only for a kind value outside the listed enumerators; it gives an empty eyebrow, as
    // idle does.
    return {};
}

QString headline(const Input& in)
{
    if (in.isCascadePaused)
        return QStringLiteral("Paused");
    const ImportPhase& phase = in.progress.phase;
    switch (phase.kind) {
    case K::awaitingDuplicateElsewhere: return phase.fileName;
    case K::idle: return QStringLiteral("Stopped");
    case K::listening: return QStringLiteral("Listening");
    // Scanning, copying, verifying, awaiting input, completed and failed all show the engine's own
    // phase text.
    default: return phase.text;
    }
}

QString detail(const Input& in)
{
    if (in.isCascadePaused)
        return QStringLiteral("Secondary copy paused — tap Resume to continue");
    const ImportProgress& p = in.progress;
    switch (p.phase.kind) {
    case K::awaitingInput: return {};
    // Uses the engine's scanning label when it has one, and the generic scanning sentence when it
    // returns nullopt.
    case K::scanning: return p.scanningLabel().value_or(QStringLiteral("Scanning for new files…"));
    case K::copying: return p.isCascading ? kSecondaryCopy : QStringLiteral("Copying");
    case K::verifying: return p.isCascading ? kSecondaryCopy : QStringLiteral("Verifying checksum");
    case K::awaitingDuplicateElsewhere: return QStringLiteral("Already in another project?");
    case K::completed: return QStringLiteral("Done");
    case K::failed: return QStringLiteral("Stopped");
    case K::idle:
    case K::listening: return {};
    }
    return {};
}

QString badgeSymbolName(const Input& in)
{
    if (in.isCascadePaused)
        return QStringLiteral("pause.fill");
    return StatusStripPresenter::badgeSymbolName(in.progress);
}

View present(const Input& in)
{
    const ImportProgress& p = in.progress;
    View view;
    view.eyebrow = eyebrow(in).toUpper();
    view.headline = headline(in);
    // Only an unpaused failure wraps. A paused lane's headline is the short word "Paused", even if
    // its phase is failed.
    view.headlineWraps = !in.isCascadePaused && p.phase.kind == K::failed;
    view.detail = detail(in);
    view.badgeSymbol = badgeSymbolName(in);
    view.mascot = MascotStates::fromPhase(p.phase.kind);
    view.isWorking = StatusStripPresenter::isWorking(p.phase.kind);
    // A paused lane gets Resume and no percent. A working lane gets Pause plus its percent label.
    // Any other lane keeps Control::none and percent stays nullopt.
    if (in.isCascadePaused) {
        view.control = Control::resume;
    } else if (view.isWorking) {
        view.control = Control::pause;
        view.percent = p.percentLabel();
    }
    // A paused lane is not working but still shows its bar, so the user sees where the copy
    // stopped.
    view.showsProgress = view.isWorking || in.isCascadePaused;
    // The fraction is copied even when the bar is hidden, so it is ready the moment the bar
    // appears.
    view.fraction = p.fraction();
    view.borderOpacity = view.showsProgress ? 0.45 : 0.15;
    view.showsBanner = p.phase.kind == K::completed;
    return view;
}

} // namespace LaneCardPresenter
