#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// The settings screen's texts, its four feature highlights, the count of text corrections and
// the two e-mail links (feedback, sharing the web site).
namespace SettingsPresenter {

struct Highlight {
    QString symbol;
    QString title;
    QString lines; // two lines, separated by a line break
};

// Who receives the feedback message.
inline const QString kSupportAddress = QStringLiteral("support@corvane.app");
inline const QString kFeedbackSubject = QStringLiteral("Feedback Corvane");
inline const QString kShareMessage = QStringLiteral("Save your creator friends from the pain of copying files.");

QList<Highlight> highlights();
// Every fixed text of the screen, by name.
QVariantMap texts();
// "3 active"; the empty text without rules.
QString correctionsCount(qsizetype rules);
// mailto:<address>?subject=Feedback%20Corvane; invalid when the address gives no URL.
QUrl feedbackMailUrl(const QString& address = kSupportAddress);
// A new message with no recipient and no subject, the share message and the address in its body.
QUrl shareMailUrl(const QString& websiteUrl);

} // namespace SettingsPresenter
