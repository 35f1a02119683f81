#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

// Update checks against an appcast feed. Only a configured feed is ever contacted:
// CORVANE_UPDATE_FEED, else the feed of a configured CORVANE_WEBSITE_URL; only https is read.
// Linux packages install updates themselves, so a newer version is offered as a download page;
// the relaunch veto is asked before anything would restart the program.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    struct Release {
        QString version;
        QUrl link;
    };

    explicit SoftwareUpdater(QUrl feed, QString currentVersion, QObject* parent = nullptr);

    // The feed to read, or none when nothing is configured (or it is not https).
    static std::optional<QUrl> configuredFeed();
    // The newest item of an appcast; none when the text holds no readable item.
    static std::optional<Release> newestRelease(const QByteArray& appcast);
    // Dotted numbers compared part by part; a missing part counts as 0.
    static bool isNewer(const QString& candidate, const QString& current);

    const QUrl& feed() const { return feed_; }
    void checkInBackground();
    void checkForUpdates();

    // Answers whether a relaunch may happen now.
    std::function<bool()> mayRelaunch;

private:
    void check(bool userInitiated);

    QUrl feed_;
    QString currentVersion_;
    QNetworkAccessManager network_;
};
