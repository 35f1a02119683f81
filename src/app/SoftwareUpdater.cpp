/*
 * Checks an XML release feed over HTTPS for a newer release and tells the user. configuredFeed
 * gives the feed address, or nothing, from the environment. check() downloads the feed,
 * newestRelease picks the item with the highest version, and isNewer compares that version with
 * the running one. A background check stays silent unless a newer release is found, while a
 * user-started check also reports failures and an up-to-date state.
 */
#include "SoftwareUpdater.h"

#include "models/AppConfig.h"
#include "platform/Log.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QXmlStreamReader>

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("com.corvane.app"));
    return instance;
}

// At most 1 MiB of the reply is read; a longer feed is cut there, the parser then reports an error
// and no release is found.
constexpr qint64 kMaximumFeedBytes = 1024 * 1024;

} // namespace

SoftwareUpdater::SoftwareUpdater(QUrl feed, QString currentVersion, QObject* parent)
    : QObject(parent)
    , feed_(std::move(feed))
    , currentVersion_(std::move(currentVersion))
{
}

std::optional<QUrl> SoftwareUpdater::configuredFeed()
{
    QString text = qEnvironmentVariable("CORVANE_UPDATE_FEED");
    // CORVANE_UPDATE_FEED wins; the configured feed address is used only when CORVANE_WEBSITE_URL
    // is set, and with neither the check is off.
    if (text.isEmpty() && !qEnvironmentVariable("CORVANE_WEBSITE_URL").isEmpty())
        text = AppConfig::updateFeedURL();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // Only a strictly parsed https address with a host is accepted; anything else is logged and
    // dropped.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        logger().warning(QStringLiteral("Feed aggiornamenti ignorato (serve un indirizzo https): ") + text);
        return std::nullopt;
    }
    return url;
}

std::optional<SoftwareUpdater::Release> SoftwareUpdater::newestRelease(const QByteArray& appcast)
{
    // QXmlStreamReader resolves no external entity, so the feed cannot reach local files.
    QXmlStreamReader xml(appcast);
    std::optional<Release> newest;
    Release item;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = {};
            } else if (inItem && name == QLatin1String("enclosure")) {
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    // shortVersionString always sets the version, while version only fills it when
                    // it is still empty, so shortVersionString wins in either order; the same rule
                    // holds for the elements below.
                    if (attribute.name() == QLatin1String("shortVersionString") || (attribute.name() == QLatin1String("version") && item.version.isEmpty()))
                        item.version = attribute.value().toString().trimmed();
                }
            } else if (inItem && (name == QLatin1String("shortVersionString") || name == QLatin1String("version"))) {
                const QString text = xml.readElementText().trimmed();
                if (name == QLatin1String("shortVersionString") || item.version.isEmpty())
                    item.version = text;
            } else if (inItem && name == QLatin1String("link")) {
                item.link = QUrl(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            // An item without a version is dropped; on equal versions the earlier item stays.
            if (!item.version.isEmpty() && (!newest || isNewer(item.version, newest->version)))
                newest = item;
        }
    }
    // Any parse error discards even the items already read.
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

bool SoftwareUpdater::isNewer(const QString& candidate, const QString& current)
{
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Missing parts count as 0, as does a non-numeric part through toInt. "1.10" beats "1.9"
        // (10 > 9), while "2.0" and "2" are equal, which gives false.
        const int x = i < a.size() ? a.at(i).toInt() : 0;
        const int y = i < b.size() ? b.at(i).toInt() : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

void SoftwareUpdater::checkInBackground() { check(false); }
void SoftwareUpdater::checkForUpdates() { check(true); }

void SoftwareUpdater::check(bool userInitiated)
{
    QNetworkRequest request(feed_);
    // No redirect from https to http is followed, and the transfer gives up after 20 seconds
    // without data.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(20000);
    QNetworkReply* reply = network_.get(request);
    QPointer<SoftwareUpdater> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, userInitiated] {
        // Scheduled first so that each return path below frees the reply; the guard covers an
        // updater destroyed before the reply finished.
        reply->deleteLater();
        if (!self)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            logger().warning(QStringLiteral("Controllo aggiornamenti fallito: ") + reply->errorString());
            if (userInitiated)
                QMessageBox::warning(nullptr, QStringLiteral("Check for Updates"),
                                     QStringLiteral("The update check failed: ") + reply->errorString());
            return;
        }
        const std::optional<Release> release = newestRelease(reply->read(kMaximumFeedBytes));
        if (release && isNewer(release->version, self->currentVersion_)) {
            const auto answer = QMessageBox::information(
                nullptr, QStringLiteral("Check for Updates"),
                QStringLiteral("Corvane ") + release->version + QStringLiteral(" is available (this is ") + self->currentVersion_
                    + QStringLiteral(")."),
                release->link.isValid() && release->link.scheme() == QStringLiteral("https") ? QMessageBox::Open | QMessageBox::Close
                                                                                                : QMessageBox::Close);
            if (answer == QMessageBox::Open)
                QDesktopServices::openUrl(release->link);
        } else if (userInitiated) {
            QMessageBox::information(nullptr, QStringLiteral("Check for Updates"),
                                     QStringLiteral("Corvane ") + self->currentVersion_ + QStringLiteral(" is up to date."));
        }
    });
}
