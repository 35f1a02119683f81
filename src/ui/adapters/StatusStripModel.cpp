/*
 * Turns the copy engine's and project manager's state into the strip's view for QML, and carries
 * the strip's buttons back to the engine. Every watched engine signal and the manager's changed
 * signal lead to refresh. Refresh rebuilds the presenter input, the view, the phase key and the
 * metrics and banner maps in one pass, then starts or stops the ticker. tick only recomputes the
 * countdown text from the arm deadline and the injectable clock, so the countdown updates without
 * rebuilding the rest.
 */
#include "StatusStripModel.h"

#include "MotionClock.h"

#include "models/AppConfig.h"
#include "ui/presenters/BannerPresenter.h"
#include "ui/presenters/Countdown.h"
#include "ui/presenters/MetricsRowPresenter.h"
#include "viewmodels/ProjectManager.h"
#include "StatusVariants.h"


namespace {

// The Motion clock counts from 2001-01-01 UTC.
constexpr qint64 kReferenceEpochSeconds = 978307200;

// Converts Motion clock seconds to a UTC date. For example, a reading of 1.5 gives (1.5 +
// kReferenceEpochSeconds) * 1000 milliseconds since the Unix epoch. The qint64 cast truncates
// fractions of a millisecond.
QDateTime motionNow()
{
    const double seconds = MotionClock::instance()->now();
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + kReferenceEpochSeconds) * 1000.0), Qt::UTC);
}

} // namespace

StatusStripModel::StatusStripModel(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , now(&motionNow)
    , manager_(manager)
{
    // The interval comes from Countdown, so the countdown text and its tick rate share one source.
    ticker_.setInterval(Countdown::tickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, &StatusStripModel::tick);
    connect(&manager_, &ProjectManager::changed, this, &StatusStripModel::refresh);
    CopyEngine& engine = manager_.copyEngine();
    // Each of these engine signals can change the presenter input, so every one of them leads to a
    // full refresh.
    for (auto signal : { &CopyEngine::progressPublished, &CopyEngine::armedProjectChanged, &CopyEngine::armExpiresAtChanged,
                         &CopyEngine::cascadePausedChanged, &CopyEngine::pausedDeviceChanged, &CopyEngine::pendingInputChanged,
                         &CopyEngine::pendingDuplicateElsewhereChanged })
        connect(&engine, signal, this, &StatusStripModel::refresh);
    // Fills the view before any QML binding reads it.
    refresh();
}

void StatusStripModel::refresh()
{
    const CopyEngine& engine = manager_.copyEngine();
    StatusStripPresenter::Input in;
    in.progress = engine.progress();
    in.isCascadePaused = engine.isCascadePaused();
    if (const auto& armed = engine.armedProject()) {
        in.armedProjectName = armed->name;
        in.armedAccentHex = armed->accentHex;
    }
    // Only the request labels reach the presenter.
    if (const auto& input = engine.pendingInput()) {
        QStringList labels;
        for (const auto& request : input->requests)
            labels.append(request.label());
        in.inputLabels = labels;
    }
    if (const auto& question = engine.pendingDuplicateElsewhere())
        in.elsewhereProjectName = question->elsewhereProjectName;
    in.connectedDevices = int(manager_.deviceMonitor().devices().size());
    in.hasResumableDevice = manager_.resumableDevice().has_value();

    view_ = StatusStripPresenter::present(in);
    const ImportPhase& phase = in.progress.phase;
    // The key changes whenever the phase kind, text or file name changes. For example, kind 2,
    // text "Copying" and file "a.mov" give "2/Copying/a.mov".
    phaseKey_ = QString::number(int(phase.kind)) + QLatin1Char('/') + phase.text + QLatin1Char('/') + phase.fileName;
    metrics_ = StatusVariants::metrics(MetricsRowPresenter::present(in.progress));
    banner_ = StatusVariants::banner(BannerPresenter::present(in.progress, true));
    // Emitted on every refresh, even when nothing in the view differs.
    emit changed();

    const bool countdownPossible = view_.allowsCountdown && engine.armExpiresAt().has_value();
    // Starting only when inactive keeps a running ticker's rhythm, since QTimer::start would
    // restart the interval.
    if (countdownPossible && !ticker_.isActive())
        ticker_.start();
    else if (!countdownPossible)
        ticker_.stop();
    // Recomputes the countdown at once rather than waiting up to a full tick.
    tick();
}

void StatusStripModel::tick()
{
    QString text;
    const auto& deadline = manager_.copyEngine().armExpiresAt();
    // Without a deadline, or when the view disallows it, the text stays empty.
    if (view_.allowsCountdown && deadline) {
        // A deadline 90500 ms ahead gives 90.5 seconds, and a passed deadline gives a negative
        // value. Countdown::text decides what to show, and a none result becomes empty text.
        const double remaining = now().msecsTo(*deadline) / 1000.0;
        text = Countdown::text(remaining).value_or(QString());
    }
    // Signals only on a change, so ticks that produce the same text cause no rebinding.
    if (text != countdownText_) {
        countdownText_ = text;
        emit countdownChanged();
    }
}

QString StatusStripModel::mascotState() const { return MascotStates::name(view_.mascot); }
QString StatusStripModel::countdownSymbol() const { return Countdown::kSymbol; }
QString StatusStripModel::countdownTooltip() const { return Countdown::kTooltip; }

QVariantMap StatusStripModel::ejectionChip() const
{
    return view_.ejectionChip ? StatusVariants::chip(*view_.ejectionChip) : QVariantMap();
}

QVariantList StatusStripModel::buttons() const
{
    QVariantList list;
    // The order matches view_.buttons, so an index into this list is the index trigger expects.
    for (const auto& button : view_.buttons)
        list.append(QVariantMap { { "text", button.text }, { "role", button.role }, { "weighty", button.weighty } });
    return list;
}

void StatusStripModel::trigger(int index)
{
    // A stale index from an older button list is ignored.
    if (index < 0 || index >= view_.buttons.size())
        return;
    perform(view_.buttons[index].action);
}

void StatusStripModel::perform(StatusStripPresenter::Action action)
{
    using A = StatusStripPresenter::Action;
    CopyEngine& engine = manager_.copyEngine();
    // The armed project is read once before the switch; the actions that need it do nothing
    // without one.
    const std::optional<Project> armed = engine.armedProject();
    switch (action) {
    case A::resumeCascade:
        if (armed)
            engine.resumeCascade(*armed);
        break;
    case A::pause:
        // The cascade is marked paused only when the presenter says the progress calls for it, but
        // the cancel below happens in every case.
        if (StatusStripPresenter::pauseMarksCascadePaused(engine.progress()))
            engine.setCascadePaused(true);
        engine.cancel();
        break;
    case A::resumeDevice: {
        const auto device = manager_.resumableDevice();
        if (!armed || !device)
            break;
        // In demo mode, the project is armed first when it is not already armed.
        if (AppConfig::isDemoMode() && !engine.isArmed(*armed))
            engine.arm(*armed);
        engine.requestImport(*device, *armed);
        break;
    }
    case A::stopListening:
        manager_.disarm();
        break;
    }
}

void StatusStripModel::cancelEjection() { manager_.copyEngine().cancelEjection(); }
