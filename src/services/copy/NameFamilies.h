#pragma once

#include "DestinationRoot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

// The names in a run's archive folders by family: a name and its counter names ("-1", "-2", ...,
// any of them, whatever gaps a user or the window's lanes left), compared without case as a disk
// that ignores case (exFAT, FAT) compares them. An earlier copy of a file may stand under any
// member of its rendered name's family: a walk through the counter names stops at the first gap.
//
// Each folder is listed once per run, through the folder the run pinned, by the first file that
// needs it; the names the run itself adds or removes since are told to it. What other writers add
// meanwhile is not looked for here: the window's copies are in its ledger, and the write claims a
// name exclusively, so a name missing here is never taken from anyone.
// Shared by the run's lines: every operation takes the lock, the listing is made outside it.
class NameFamilies {
public:
    explicit NameFamilies(std::shared_ptr<const DestinationRoot> root);

    // The members of `wanted`'s family that stand in its folder, as the folder spells them: the
    // name itself first, then its counter names by number. Workers only: may list the folder.
    QStringList of(const QString& wanted);
    // The counter of `name` in the family of the name `wanted`, spelled exactly as the counter
    // names of `wanted` are made ("-1", "-2", ...; never "-0" or "-01"); none for another name and
    // for `wanted` itself.
    static std::optional<quint64> counterOf(const QString& name, const QString& wanted);
    // The names of `wanted`'s family, spelled as `wanted` is, that the members hold.
    static QSet<QString> namesTaken(const QStringList& members, const QString& wanted);

    // A name the run made or removed, once its folder was listed.
    void added(const QString& path);
    void removed(const QString& path);

private:
    struct Folder {
        // Case-folded family name -> the names of its members.
        QHash<QString, QStringList> members;
    };
    static void insert(Folder& folder, const QString& name);
    Folder list(const QString& folder) const;

    std::shared_ptr<const DestinationRoot> root_;
    std::mutex mutex_;
    QHash<QString, Folder> folders_;
};
