#pragma once
#include <cstddef>
#include <cstdio>

namespace vrax {

// Writes all `size` bytes to `fd`, going on after short writes and
// interruptions; false (errno set) when the descriptor refused.
bool write_all(int fd, const void* data, std::size_t size);

// A write-only stream on `fd` that takes at most `limit` bytes in all: a
// write that would pass it fails with EFBIG and writes nothing. Closing the
// stream flushes it and leaves `fd` open. Null when no stream could be made.
std::FILE* open_bounded_stream(int fd, std::size_t limit);

}  // namespace vrax
