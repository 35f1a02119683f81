/*
 * Tests the verifier's hashing, its streamed write-and-hash of a source into an open file, its
 * timestamp copying and its error texts. Each write goes through writeTo, which creates the target
 * afresh and hands its descriptor to writeAndHashSource. Digests are checked against
 * QCryptographicHash's SHA-256 of the same bytes, and chunk sizes against ChunkHasher's slice
 * size. Faults are provoked through WriteOptions: the write-fault seam, a per-chunk callback that
 * alters the source mid-copy, and the cancellation predicate.
 */
#include "CopyTestFiles.h"
#include "support/TempDir.h"

#include "services/copy/CancellationError.h"
#include "services/copy/ChunkHasher.h"
#include "services/copy/ImportError.h"
#include "services/copy/IntegrityVerifier.h"
#include "services/copy/SystemError.h"

#include <QCryptographicHash>
#include <QProcess>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using IntegrityVerifier::VerificationError;

namespace {

// A fresh file at the target, as the copy creates its partial, written and hashed from the source.
IntegrityVerifier::WriteResult writeTo(const QString& source, const QString& target, const IntegrityVerifier::WriteOptions& options = {})
{
    ::unlink(target.toUtf8().constData());
    // Exclusive create after the unlink gives a new empty file on each call, so output left by an
    // earlier case cannot carry over.
    FileDescriptor output(::open(target.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!output.isOpen())
        throw SystemError::fromErrno(QStringLiteral("test"), target);
    return IntegrityVerifier::writeAndHashSource(source, std::move(output), target, options);
}

constexpr qint64 MiB = 1024 * 1024;
// A file of more than one slice is read in slices, hashed beside the reads.
constexpr qint64 slice = static_cast<qint64>(ChunkHasher::sliceSize);

// An independent reference digest from Qt's SHA-256, as lowercase hex, to compare with the
// verifier's.
QString referenceDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(IntegrityVerifierHash, KnownVectors)
{
    TempDir dir;
    // Fixed expected digests for three inputs, including an empty file and one of 1,000,000 bytes.
    EXPECT_EQ(IntegrityVerifier::sha256(dir.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(IntegrityVerifier::sha256(dir.write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(IntegrityVerifier::sha256(dir.write("million", QByteArray(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(IntegrityVerifierHash, FilesAcrossChunkBoundaries)
{
    TempDir dir;
    // Sizes one short of, at and one past a slice and 4 MiB, plus an odd size over several slices;
    // each size is also its own seed, so the buffers differ.
    for (qint64 size : { slice - 1, slice, slice + 1, 4 * MiB - 1, 4 * MiB, 4 * MiB + 1, 9 * MiB + 7 }) {
        const QByteArray bytes = patternBytes(size, static_cast<quint32>(size));
        EXPECT_EQ(IntegrityVerifier::sha256(dir.write("f", bytes)), referenceDigest(bytes)) << size;
    }
}

TEST(IntegrityVerifierHash, MissingFileIsUnreadable)
{
    TempDir dir;
    const QString path = dir.filePath("gone.jpg");
    try {
        IntegrityVerifier::sha256(path);
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::unreadable(path));
        EXPECT_EQ(error.errorDescription(), "File not readable: " + path + ".");
    }
}

TEST(IntegrityVerifierHash, CancellationStopsBetweenChunks)
{
    TempDir dir;
    const QString path = dir.write("big", patternBytes(12 * MiB));
    int asked = 0;
    // The predicate answers true on its second call; asked ending at exactly 2 shows the hash
    // stops as soon as it answers true and asks no more.
    EXPECT_THROW(IntegrityVerifier::sha256(path, [&] { return ++asked >= 2; }), CancellationError);
    EXPECT_EQ(asked, 2);
}

TEST(IntegrityVerifierWrite, CopiesAndHashesWithOneCallbackPerChunk)
{
    struct Case {
        qint64 size;
        QList<qint64> chunks;
    };
    // The 4 MiB row being four slices makes a slice 1 MiB; each callback reports one full slice,
    // and the last reports the remainder, such as 3 bytes after 9 full slices.
    const Case cases[] = {
        { slice - 1, { slice - 1 } },
        { slice, { slice } },
        { slice + 1, { slice, 1 } },
        { 4 * MiB, { slice, slice, slice, slice } },
        { 9 * MiB + 3, QList<qint64>(9 * MiB / slice, slice) << 3 },
    };
    TempDir dir;
    for (const Case& c : cases) {
        const QByteArray bytes = patternBytes(c.size, static_cast<quint32>(c.size));
        const QString source = dir.write("src.mov", bytes);
        const QString target = dir.filePath("out.mov");
        QList<qint64> chunks;
        IntegrityVerifier::WriteOptions options;
        options.onBytesCopied = [&](qint64 n) { chunks.append(n); };
        const auto result = writeTo(source, target, options);
        EXPECT_EQ(result.size, bytes.size()) << c.size;
        EXPECT_EQ(result.hash, referenceDigest(bytes)) << c.size;
        EXPECT_EQ(readAll(target), bytes) << c.size;
        EXPECT_EQ(chunks, c.chunks) << c.size;
    }
}

TEST(IntegrityVerifierWrite, WriteFaultSeamFailsMidFileWithTheChosenError)
{
    TempDir dir;
    const QString source = dir.write("src.mov", patternBytes(10 * MiB));
    const QString target = dir.filePath("out.mov");
    qint64 reported = 0;
    IntegrityVerifier::WriteOptions options;
    options.onBytesCopied = [&](qint64 n) { reported += n; };
    // The fault fires after 5 MiB + 123 bytes with ENOSPC; with 1 MiB slices only the five
    // completed slices, 5 MiB, are reported, yet the 123 bytes of the sixth are already on disk.
    options.writeFault = IntegrityVerifier::WriteFault { 5 * MiB + 123, ENOSPC };
    try {
        writeTo(source, target, options);
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ENOSPC);
        EXPECT_EQ(error.errorDescription(), "Couldn't write " + target + ": No space left on device.");
        // The seam's error must classify as out of space, just as a real full disk's does.
        EXPECT_TRUE(ImportError::isOutOfSpace(std::current_exception()));
    }
    EXPECT_EQ(reported, (5 * MiB + 123) / slice * slice);
    // The bytes before the fault really reached the file, as a full disk would leave them.
    EXPECT_EQ(sizeOnDisk(target), 5 * MiB + 123);
}

TEST(IntegrityVerifierWrite, SourceThatShrinksWhileCopiedIsASizeMismatch)
{
    TempDir dir;
    const QString source = dir.write("src.mov", patternBytes(10 * MiB));
    IntegrityVerifier::WriteOptions options;
    // After the first slice the source is cut to 100 bytes; having read one slice, the copy
    // expects 100 bytes and finds the slice size.
    options.onBytesCopied = [&](qint64) { ASSERT_EQ(::truncate(source.toUtf8().constData(), 100), 0); };
    try {
        writeTo(source, dir.filePath("out.mov"), options);
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::sizeMismatch(100, slice));
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Different size: expected 100 bytes, found %1.").arg(slice));
    }
}

// Rewritten in place by another process during the read, same size: what was read is half old,
// half new, and is no copy of anything.
TEST(IntegrityVerifierWrite, SourceRewrittenInPlaceWhileCopiedIsASourceChange)
{
    TempDir dir;
    const QString source = dir.write("src.mov", patternBytes(10 * MiB, 1));
    // Times set far in the past, so that the rewrite's new modification time cannot equal them.
    const struct timespec longAgo[2] = { { 1600000000, 0 }, { 1600000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, source.toUtf8().constData(), longAgo, 0), 0);
    IntegrityVerifier::WriteOptions options;
    bool rewritten = false;
    options.onBytesCopied = [&](qint64) {
        // Only the first callback rewrites; exchange returns the flag's previous value.
        if (std::exchange(rewritten, true))
            return;
        QProcess writer;
        // dd writes another 10 MiB pattern over the file with notrunc, so its size stays the same
        // and only its bytes and times change.
        writer.start("dd", { "of=" + source, "conv=notrunc", "status=none" });
        writer.write(patternBytes(10 * MiB, 2));
        writer.closeWriteChannel();
        writer.waitForFinished();
    };
    try {
        writeTo(source, dir.filePath("out.mov"), options);
        FAIL() << "no error";
    } catch (const VerificationError& error) {
        EXPECT_EQ(error, VerificationError::sourceChanged(source));
    }
    EXPECT_EQ(sizeOnDisk(source), 10 * MiB) << "the rewrite changed the size";

    // Left alone, the same file copies.
    EXPECT_EQ(writeTo(source, dir.filePath("out.mov")).hash, referenceDigest(patternBytes(10 * MiB, 2)));
}

TEST(IntegrityVerifierTimestamps, SourceTimesReachTheDestinationToTheNanosecond)
{
    TempDir dir;
    const QString source = dir.write("src.jpg", "a");
    const QString target = dir.write("dst.jpg", "a");
    // utimensat takes the access time first and the modification time second, so the target should
    // get mtime 1622550896.123456789 and atime 1600000000.111111111.
    const struct timespec times[2] = { { 1600000000, 111111111 }, { 1622550896, 123456789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, source.toUtf8().constData(), times, 0), 0);
    IntegrityVerifier::copyTimestamps(source, target);
    struct stat st {};
    ASSERT_EQ(::stat(target.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1622550896);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 111111111);
}

TEST(IntegrityVerifierTimestamps, UnreadableSourceLeavesTheDestinationAlone)
{
    TempDir dir;
    const QString target = dir.write("dst.jpg", "a");
    struct stat before {};
    ASSERT_EQ(::stat(target.toUtf8().constData(), &before), 0);
    // With a missing source nothing is thrown, and the destination's modification time must stay
    // as it was.
    IntegrityVerifier::copyTimestamps(dir.filePath("missing.jpg"), target);
    struct stat after {};
    ASSERT_EQ(::stat(target.toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(VerificationErrorMessages, ExactWording)
{
    const QString a(64, u'a');
    const QString b(64, u'b');
    // An empty expected checksum still yields the full sentence, with nothing between expected and
    // the comma.
    const struct {
        VerificationError error;
        QString message;
    } cases[] = {
        { VerificationError::sizeMismatch(123456789, 0), "Different size: expected 123456789 bytes, found 0." },
        { VerificationError::checksumMismatch(a, b), "Different checksum: expected " + a + ", computed " + b + "." },
        { VerificationError::checksumMismatch({}, b), "Different checksum: expected , computed " + b + "." },
        { VerificationError::unreadable("/card/DCIM/A.CR3"), "File not readable: /card/DCIM/A.CR3." },
        { VerificationError::unwritable("/d/A.CR3.corvane-partial"), "Can't write: /d/A.CR3.corvane-partial." },
        { VerificationError::emptySource("/card/x.mp4"), "Source read as empty: /card/x.mp4." },
        { VerificationError::sourceChanged("/card/x.mp4"), "Source changed while it was copied: /card/x.mp4." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // what() must return the same text as errorDescription.
        EXPECT_STREQ(c.error.what(), c.message.toStdString().c_str());
    }
}
