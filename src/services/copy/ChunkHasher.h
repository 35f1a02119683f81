#pragma once

#include "ChunkBuffer.h"
#include "Sha256Hasher.h"

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

// Hands out the calling thread's ChunkBuffer to be filled, chunk after chunk, and hashes what
// was filled. Beside the caller, it hashes on a thread of its own while the caller reads (and
// writes) the next slices of the buffer: a large file's hashing then overlaps its I/O instead
// of following it, and the whole stays one file's work on one chunk of memory.
class ChunkHasher {
public:
    enum class Where { here, beside };
    // The buffer is cut in this many slices when hashing beside, so the caller may run ahead.
    static constexpr std::size_t slices = 4;
    static constexpr std::size_t sliceSize = ChunkBuffer::size / slices;

    explicit ChunkHasher(Where where);
    // Stops the hashing thread without waiting for what is queued; the buffer is then free.
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    // Where the next chunk goes, and how many bytes it may hold. Beside, waits until the
    // hashing thread is done with that slice.
    char* nextChunk();
    std::size_t chunkCapacity() const { return capacity_; }
    // Hashes the first `length` bytes of the chunk that nextChunk() gave. The caller may go on
    // reading them (to write them) until its next call to nextChunk().
    void hash(std::size_t length);
    // Waits for everything queued and returns the digest text; the hasher is spent afterwards.
    QString finalHex();

private:
    void hashQueued();

    char* buffer_;
    std::size_t capacity_;
    Sha256Hasher hasher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t lengths_[slices] {};
    std::size_t queued_ = 0;
    std::size_t hashed_ = 0;
    bool closing_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};
