#pragma once

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <QString>
#include <QStringList>
#include <memory>

// A camera card stand-in: a small ext4 image loop-mounted in a temporary folder. Needs root;
// unmounts and detaches itself however the test ends.
class LoopCard {
public:
    struct Options {
        // A label of its own when empty: what the monitor logs about this card is told apart by
        // name from any other card of the machine.
        QString label;
        QString uuid;                         // random when empty
        QStringList folders { QStringLiteral("DCIM") };
        QString mountFolderName = QStringLiteral("card");
        bool mountNow = true;

        Options& withLabel(const QString& v) { label = v; return *this; }
        Options& withUuid(const QString& v) { uuid = v; return *this; }
        Options& withFolders(const QStringList& v) { folders = v; return *this; }
        Options& inFolder(const QString& v) { mountFolderName = v; return *this; }
        Options& unmounted() { mountNow = false; return *this; }
    };

    explicit LoopCard(const Options& options);
    LoopCard() : LoopCard(Options {}) {}
    ~LoopCard();
    LoopCard(const LoopCard&) = delete;
    LoopCard& operator=(const LoopCard&) = delete;

    // Empty when the machine lets a test mount loop images; otherwise why not.
    static QString mountingUnavailableReason();
    // A card name no other card of the machine has: the prefix and a random part, 16 at most.
    static QString uniqueLabel(const QString& prefix = QStringLiteral("EOS"));

    bool mount();
    bool unmount();
    bool isMounted() const;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QString& mountPath() const { return mountPath_; }
    const QString& imagePath() const { return imagePath_; }
    const QString& uuid() const { return uuid_; }
    const QString& label() const { return label_; }
    // The loop device while mounted, e.g. /dev/loop3.
    QString devicePath() const;

private:
    TempDir dir_;
    QString imagePath_;
    QString mountPath_;
    QString uuid_;
    QString label_;
    QString error_;
    QString lastDevice_;
};

// Runs a command with an argument list; its exit status (-1 when it could not run).
int runCommand(const QString& program, const QStringList& arguments, QString* output = nullptr);

// Skips the test, saying why, where loop mounts cannot be made.
#define REQUIRE_LOOP_MOUNTS()                                                    \
    do {                                                                         \
        const QString reason = LoopCard::mountingUnavailableReason();           \
        if (!reason.isEmpty())                                                   \
            GTEST_SKIP() << reason.toStdString();                                \
    } while (false)
