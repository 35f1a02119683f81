#pragma once

#include <cstddef>

// One page-aligned chunk of memory for file copies and hashes. Each worker thread reuses
// its own, so memory stays at one chunk per running copy or hash however many files pass.
class ChunkBuffer {
public:
    static constexpr std::size_t size = 4 * 1024 * 1024;

    ChunkBuffer();
    ~ChunkBuffer();
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    char* data() { return data_; }

    // The calling thread's buffer, made on first use and freed when the thread ends.
    static ChunkBuffer& forThisThread();

private:
    char* data_;
};
