#include "bounded_stream.h"

#include <unistd.h>

#include <cerrno>

namespace vrax {

namespace {

ssize_t stream_write(void* cookie, const char* data, std::size_t size) {
    return static_cast<BoundedWriter*>(cookie)->write(data, size) ? static_cast<ssize_t>(size) : -1;
}

}  // namespace

bool BoundedWriter::write(const void* data, std::size_t size) {
    if (size > limit - written) {
        errno = EFBIG;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written += size;
    return true;
}

std::FILE* open_bounded_stream(BoundedWriter& writer) {
    const cookie_io_functions_t functions{nullptr, stream_write, nullptr, nullptr};
    return ::fopencookie(&writer, "w", functions);
}

}  // namespace vrax
