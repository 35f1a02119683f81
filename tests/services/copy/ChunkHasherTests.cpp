#include "services/copy/ChunkHasher.h"

#include <QCryptographicHash>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Chunk `i` of the distinct chunks below.
void fillChunk(char* chunk, std::size_t length, int i)
{
    std::memset(chunk, 'a' + i % 26, length);
    chunk[static_cast<std::size_t>(i) % length] = static_cast<char>(i);
}

// Fills chunks far faster than they hash (no I/O between), each with bytes of its own: a slice
// handed out again before its hash ended would change the digest.
QString hashOfDistinctChunks(ChunkHasher::Where where, int count, QByteArray& expected)
{
    std::vector<std::size_t> lengths;
    QString digest;
    {
        ChunkHasher hasher(where);
        for (int i = 0; i < count; ++i) {
            char* chunk = hasher.nextChunk();
            lengths.push_back(hasher.chunkCapacity() - static_cast<std::size_t>(i % 3));
            fillChunk(chunk, lengths.back(), i);
            hasher.hash(lengths.back());
        }
        digest = hasher.finalHex();
    }
    for (int i = 0; i < count; ++i) {
        QByteArray bytes(static_cast<qsizetype>(lengths[static_cast<std::size_t>(i)]), Qt::Uninitialized);
        fillChunk(bytes.data(), lengths[static_cast<std::size_t>(i)], i);
        expected += bytes;
    }
    return digest;
}

} // namespace

TEST(ChunkHasher, HashesEveryChunkInOrderHereAndBeside)
{
    for (const auto where : { ChunkHasher::Where::here, ChunkHasher::Where::beside }) {
        QByteArray expected;
        const QString digest = hashOfDistinctChunks(where, 40, expected);
        EXPECT_EQ(digest, QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()))
            << (where == ChunkHasher::Where::beside ? "beside" : "here");
    }
}

TEST(ChunkHasher, AHasherLeftWithAFullQueueLeavesTheBufferWholeToTheNext)
{
    // Each of these leaves a full queue behind, as a failed write or a cancellation does; the
    // next hasher of this thread reuses the same buffer and must find it its own.
    for (int i = 0; i < 20; ++i) {
        ChunkHasher left(ChunkHasher::Where::beside);
        for (std::size_t s = 0; s < ChunkHasher::slices; ++s) {
            std::memset(left.nextChunk(), 'x', left.chunkCapacity());
            left.hash(left.chunkCapacity());
        }
    }
    QByteArray expected;
    const QString digest = hashOfDistinctChunks(ChunkHasher::Where::beside, 8, expected);
    EXPECT_EQ(digest, QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
}
