/*
 * Hashes a file's chunks either in the calling thread or on a helper thread that trails the caller
 * through four slices of the thread's ChunkBuffer. queued_ and hashed_ count the slices handed
 * over and the slices finished, under mutex_, and changed_ wakes either side; slice i starts at (i
 * mod 4) × sliceSize. The caller alternates nextChunk and hash, then calls finalHex once. A
 * failure in the helper is stored and thrown again from the caller's next nextChunk or finalHex.
 */
#include "ChunkHasher.h"

#include <system_error>

ChunkHasher::ChunkHasher(Where where)
    : buffer_(ChunkBuffer::forThisThread().data())
    , capacity_(where == Where::beside ? sliceSize : ChunkBuffer::size)
{
    if (where != Where::beside)
        return;
    try {
        thread_ = std::thread([this] { hashQueued(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): hash here, as a small file is.
        capacity_ = ChunkBuffer::size;
    }
}

ChunkHasher::~ChunkHasher()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        abandoned_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

char* ChunkHasher::nextChunk()
{
    if (!thread_.joinable())
        return buffer_;
    std::unique_lock lock(mutex_);
    // Waits while all four slices are queued but not yet hashed. Example: with queued 6 and hashed
    // 2 it blocks until slice 2 is done.
    changed_.wait(lock, [this] { return queued_ - hashed_ < slices || failure_; });
    if (failure_)
        std::rethrow_exception(failure_);
    return buffer_ + (queued_ % slices) * capacity_;
}

void ChunkHasher::hash(std::size_t length)
{
    if (!thread_.joinable()) {
        hasher_.update(buffer_, length);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        lengths_[queued_ % slices] = length;
        ++queued_;
    }
    changed_.notify_all();
}

QString ChunkHasher::finalHex()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }
    return hasher_.finalHex();
}

void ChunkHasher::hashQueued()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return hashed_ < queued_ || closing_; });
        // On closing, finalHex lets the queue drain first, while abandoned_ stops at once.
        if (abandoned_ || hashed_ == queued_)
            return;
        const std::size_t slice = hashed_ % slices;
        const std::size_t length = lengths_[slice];
        // Hashing runs without the lock, so the caller can fill the other slices meanwhile.
        lock.unlock();
        try {
            hasher_.update(buffer_ + slice * capacity_, length);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}
