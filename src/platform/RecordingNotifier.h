#pragma once

#include "Notifier.h"

#include <QList>
#include <QString>

// A notifier for tests: keeps what would have been posted, under the same conditions.
class RecordingNotifier : public Notifier {
public:
    struct Notice {
        QString title;
        QString body;
        bool operator==(const Notice&) const = default;
    };

    explicit RecordingNotifier(EnabledSetting enabled = {}) : Notifier(std::move(enabled)) {}

    QList<Notice> notices;
    int authorizationRequests = 0;
    // Stands for an installed desktop entry.
    bool identified = true;

protected:
    bool hasApplicationIdentity() const override { return identified; }
    void post(const QString& title, const QString& body) override { notices.append({ title, body }); }
    void requestAuthorization() override { ++authorizationRequests; }
};
