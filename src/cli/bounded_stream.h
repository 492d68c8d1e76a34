#pragma once
#include <cstddef>
#include <cstdio>

namespace vrax {

// Writes to a descriptor, at most `limit` bytes in all: a write that would
// pass the limit fails with EFBIG and writes nothing. Short writes and
// interruptions are gone on from.
struct BoundedWriter {
    int fd;
    std::size_t limit;
    std::size_t written = 0;

    // False (errno set) when the limit or the descriptor refused.
    bool write(const void* data, std::size_t size);
};

// A write-only stream whose bytes go through `writer`, which must outlive
// it. Closing the stream flushes it and leaves the descriptor open. Null
// when no stream could be made.
std::FILE* open_bounded_stream(BoundedWriter& writer);

}  // namespace vrax
