/*
 * Holds the edited project's extra destination folders for QML, opening the folder chooser through
 * the shared panels and applying the SecondaryDestinations rules to each addition and removal.
 * changed fires for any visible change, refusals included, while edited fires only when the path
 * list itself changed, which is when the screen reads paths back.
 */
#include "SecondaryDestinationsModel.h"

#include "Panels.h"
#include "ui/presenters/SecondaryDestinations.h"

SecondaryDestinationsModel::SecondaryDestinationsModel(Panels& panels, QObject* parent)
    : QObject(parent)
    , panels_(panels)
{
}

void SecondaryDestinationsModel::reset(const QStringList& paths, const QString& primaryDestination)
{
    paths_ = paths;
    primary_ = primaryDestination;
    // A fresh list starts with no refusal from an earlier project.
    refusal_.clear();
    emit changed();
}

void SecondaryDestinationsModel::setPrimaryDestination(const QString& primaryDestination)
{
    // Nothing is emitted: the primary only sets where the next chooser opens and what the next
    // addition is checked against.
    primary_ = primaryDestination;
}

QVariantMap SecondaryDestinationsModel::texts() const
{
    return {
        { QStringLiteral("header"), SecondaryDestinations::header() },
        { QStringLiteral("help"), SecondaryDestinations::help() },
        { QStringLiteral("empty"), SecondaryDestinations::emptyText() },
        { QStringLiteral("remove"), SecondaryDestinations::removeTitle() },
        { QStringLiteral("add"), SecondaryDestinations::addTitle() },
    };
}

void SecondaryDestinationsModel::addDestination()
{
    // Beside the copy added last, else beside the archive itself.
    const std::optional<QString> chosen = panels_.chooseFolder(paths_.isEmpty() ? primary_ : paths_.constLast());
    // Cancelling the chooser changes nothing, not even the refusal.
    if (!chosen)
        return;
    const SecondaryDestinations::Addition addition = SecondaryDestinations::add(paths_, primary_, *chosen);
    // A refused folder leaves the list as it was: changed still shows the refusal, but edited
    // stays silent.
    const bool added = addition.paths != paths_;
    paths_ = addition.paths;
    refusal_ = addition.refusal;
    emit changed();
    if (added)
        emit edited();
}

void SecondaryDestinationsModel::remove(int index)
{
    const QStringList result = SecondaryDestinations::remove(paths_, index);
    // When the rules leave the list unchanged, nothing is emitted and any refusal stays.
    if (result == paths_)
        return;
    paths_ = result;
    refusal_.clear();
    emit changed();
    emit edited();
}
