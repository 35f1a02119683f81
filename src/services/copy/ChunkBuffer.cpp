/*
 * Allocates one 4 MiB block aligned to 4096 bytes for each thread, freed when the thread ends; a
 * failed allocation throws bad_alloc.
 */
#include "ChunkBuffer.h"

#include <cstdlib>
#include <new>

ChunkBuffer::ChunkBuffer() : data_(static_cast<char*>(std::aligned_alloc(4096, size)))
{
    if (!data_)
        throw std::bad_alloc();
}

ChunkBuffer::~ChunkBuffer()
{
    std::free(data_);
}

ChunkBuffer& ChunkBuffer::forThisThread()
{
    thread_local ChunkBuffer buffer;
    return buffer;
}
