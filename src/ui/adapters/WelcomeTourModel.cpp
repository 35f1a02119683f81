/*
 * Exposes the welcome tour to QML, reading the current page's title, subtitle, hero flag and step
 * list from WelcomeTourPresenter::pages() at index step_. The step rules are left to
 * WelcomeTourPresenter: the next step, whether advancing ends the tour, whether Skip shows and the
 * main button title. advance() and skip() are the only callers that change state; both can reach
 * finish(), which latches finished_, records the tour as seen in AppConfig and emits finished().
 */
#include "WelcomeTourModel.h"

#include "models/AppConfig.h"
#include "ui/presenters/WelcomeTourPresenter.h"

using WelcomeTourPresenter::pages;

WelcomeTourModel::WelcomeTourModel(QObject* parent)
    : QObject(parent)
{
}

int WelcomeTourModel::pageCount() const { return static_cast<int>(pages().size()); }
QString WelcomeTourModel::title() const { return pages().at(step_).title; }
QString WelcomeTourModel::subtitle() const { return pages().at(step_).subtitle; }
bool WelcomeTourModel::isHero() const { return pages().at(step_).isHero; }
bool WelcomeTourModel::showsSkip() const { return WelcomeTourPresenter::showsSkip(step_); }
QString WelcomeTourModel::mainButtonTitle() const { return WelcomeTourPresenter::mainButtonTitle(step_); }
QString WelcomeTourModel::skipTitle() const { return WelcomeTourPresenter::kSkip; }

QVariantList WelcomeTourModel::steps() const
{
    QVariantList list;
    // Each step becomes a map with the keys symbol, title and text, so QML can read the items as
    // plain objects.
    for (const WelcomeTourPresenter::Step& s : pages().at(step_).steps) {
        list << QVariantMap { { QStringLiteral("symbol"), s.symbol },
                              { QStringLiteral("title"), s.title },
                              { QStringLiteral("text"), s.text } };
    }
    return list;
}

void WelcomeTourModel::advance()
{
    if (finished_)
        return;
    // The presenter decides from step_ alone whether this press moves to nextStep or ends the
    // tour.
    const WelcomeTourPresenter::Advance next = WelcomeTourPresenter::advance(step_);
    if (next.finishes) {
        finish();
        return;
    }
    step_ = next.nextStep;
    emit stepChanged();
}

void WelcomeTourModel::skip()
{
    // Skip acts only on pages where the presenter shows it, so a call from QML on any other page
    // does nothing.
    if (!finished_ && showsSkip())
        finish();
}

// A second Return on the last page must not finish twice.
void WelcomeTourModel::finish()
{
    // The latch is set before the signal, so an advance() or skip() triggered while finished() is
    // handled returns early.
    finished_ = true;
    AppConfig::setHasSeenWelcomeTour(true);
    emit finished();
}
