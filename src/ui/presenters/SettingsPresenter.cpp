/*
 * Builds the settings screen's fixed content and its two mailto links. highlights() and texts()
 * return fixed lists, and correctionsCount() formats a rule count. The two URL builders read
 * kFeedbackSubject and kShareMessage, and texts() also uses kShareMessage for the share card.
 */
#include "SettingsPresenter.h"

#include <QUrlQuery>

namespace SettingsPresenter {

QList<Highlight> highlights()
{
    // There are four entries in display order, and each entry's line text holds its own line
    // break.
    return {
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("Always verified"),
          QStringLiteral("Every file is hashed with SHA-256 while\nit copies, no switch to turn it off.") },
        { QStringLiteral("doc.on.doc.fill"), QStringLiteral("No duplicates"),
          QStringLiteral("Name, size, capture date and camera model are\nenough to recognize a shot already imported.") },
        { QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("Continuous listening"),
          QStringLiteral("Arm a project once, then plug in\ncards one after another.") },
        { QStringLiteral("moon.zzz.fill"), QStringLiteral("Stays awake"),
          QStringLiteral("Turning off the display doesn't pause a transfer:\nthe computer stays awake until the copy is done.") },
    };
}

QVariantMap texts()
{
    // The keys are the names the screen uses to look up its texts; shareText reuses kShareMessage
    // so the card and the e-mail body match.
    return {
        { QStringLiteral("title"), QStringLiteral("Settings") },
        { QStringLiteral("backTooltip"), QStringLiteral("Back to projects") },
        { QStringLiteral("importTitle"), QStringLiteral("Import") },
        { QStringLiteral("ejectSwitch"), QStringLiteral("Eject the volume when the import ends") },
        { QStringLiteral("notificationSwitch"), QStringLiteral("Show a notification when it's done") },
        { QStringLiteral("armTimeoutSwitch"), QStringLiteral("Stop listening after 15 minutes of inactivity") },
        { QStringLiteral("ignoredTitle"), QStringLiteral("Ignored devices") },
        { QStringLiteral("ignoredText"),
          QStringLiteral("These devices are never imported from, in any project: plugging them in starts nothing.") },
        { QStringLiteral("correctionsTitle"), QStringLiteral("Text corrections") },
        { QStringLiteral("correctionsText"),
          QStringLiteral("Replace part of a value before it lands in the path \u2014 a camera model, a month name, "
                         "anything a project's structure can read. Applies to every project.") },
        { QStringLiteral("editCorrections"), QStringLiteral("Edit corrections\u2026") },
        { QStringLiteral("feedbackTitle"), QStringLiteral("Write to me") },
        { QStringLiteral("feedbackText"),
          QStringLiteral("I'm a videomaker, and I wrote Corvane for people who shoot like me. If something you need "
                         "is missing, tell me: sooner or later you'll find it in here.") },
        { QStringLiteral("sendIdea"), QStringLiteral("Send an idea") },
        { QStringLiteral("shareTitle"), QStringLiteral("Share Corvane") },
        { QStringLiteral("shareText"), kShareMessage },
        { QStringLiteral("shareButton"), QStringLiteral("Share Corvane") },
        { QStringLiteral("copyLink"), QStringLiteral("Copy link") },
        { QStringLiteral("sendByMail"), QStringLiteral("Send by e-mail\u2026") },
    };
}

QString correctionsCount(qsizetype rules)
{
    // A count of zero or below gives the empty text, while 3 gives "3 active".
    return rules > 0 ? QString::number(rules) + QStringLiteral(" active") : QString();
}

QUrl feedbackMailUrl(const QString& address)
{
    // A blank address yields an empty URL, as does one containing ? or #, since in a mailto URL
    // those would begin a query or a fragment and change the recipient or the subject.
    if (address.trimmed().isEmpty() || address.contains(QLatin1Char('?')) || address.contains(QLatin1Char('#')))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address goes in as the mailto path, so it becomes the recipient.
    url.setPath(address);
    QUrlQuery query;
    // The subject travels as a query item after the address.
    query.addQueryItem(QStringLiteral("subject"), kFeedbackSubject);
    url.setQuery(query);
    // A URL that Qt reports as invalid comes back as an empty QUrl rather than a broken link.
    return url.isValid() ? url : QUrl();
}

QUrl shareMailUrl(const QString& websiteUrl)
{
    QUrl url;
    // No path is set, so the message opens without a recipient; the body carries the share
    // message, a line break and the site address.
    url.setScheme(QStringLiteral("mailto"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("body"), kShareMessage + QLatin1Char('\n') + websiteUrl);
    url.setQuery(query);
    return url;
}

} // namespace SettingsPresenter
