#pragma once

#include "ImportQuestions.h"

#include "models/FileRecord.h"
#include "services/copy/DestinationRoot.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class DatabaseService;

// Whether another project holds a card file: only when one of the copies that project recorded
// of a file of its name and size holds its bytes. The name and the size only choose the copies
// to compare.
//
// Why it is safe: a copy is read through that project's archive folder, opened once per run and
// found on the filesystem its copies were verified on, as ArchiveProbe reads this project's
// (never through a link at its name, never on another disk mounted inside the folder). The looks
// are made by a child process of this program, one per run, which this process can leave behind:
// a thread inside a call that a hung disk never answers cannot be ended and keeps its process from
// being reaped, so no thread of this process makes such a call. The run waits for the child's
// answers one bound at most: a look not answered within it ends every look of the run (the child
// is killed, and reaped whenever the disk lets it end), and where an archive cannot be read (not
// mounted, not answering, the copy gone or different) nothing is proved: the file is not another
// project's and is copied. Lives for one run, on the thread the run works on.
class OtherProjectCopies {
public:
    OtherProjectCopies(const DedupSources& sources, std::chrono::milliseconds lookLimit);

    // What the history says of the card's files (name and size each) in projects other than
    // `projectId`, with each such project's archive. Reads the store: workers only. Throws its
    // error: a failed read is never "in no other project".
    static DedupSources readSources(DatabaseService& database, const QString& projectId, const QList<QPair<QString, qint64>>& files);

    // Whether another project recorded a file of the record's name and size (no disk).
    bool mayHold(const FileRecord& record) const;
    // The name of a project, in the history's order, whose recorded copy is proved to hold the
    // file's bytes; none when no copy is (or once `stop` is requested).
    QCoro::Task<std::optional<QString>> holderOf(FileRecord record, std::stop_token stop);

    // One project's look for the file, made in the child: the archive folder pinned (or `root`,
    // pinned by an earlier look), and the first of `copies` that holds the bytes of the card file
    // at `source`. Not reachable when the folder cannot be opened or lies on another filesystem
    // than the recorded one.
    struct Look {
        std::shared_ptr<const DestinationRoot> root;
        std::optional<QString> heldAt;
    };
    static std::optional<Look> look(const OtherArchive& archive, std::shared_ptr<const DestinationRoot> root, const QStringList& copies,
                                    const QString& source, qint64 size, std::stop_token stop);

private:
    struct Archive {
        OtherArchive known;
        bool unreachable = false;
    };
    QHash<QString, QList<OtherProjectCopy>> copies_;
    QHash<QString, Archive> archives_;
    std::chrono::milliseconds lookLimit_;
    // Started at the first look; none once a look went unanswered, which ends the run's looks.
    std::shared_ptr<class OtherArchiveLooker> looker_;
    bool givenUp_ = false;
};

// The child's side, at the top of main() of every program that runs imports: the looks asked by
// its parent when `argv` is the child's, answered until the parent goes; its exit status. None
// for any other command line.
std::optional<int> answerOtherArchiveLooks(int& argc, char** argv);
