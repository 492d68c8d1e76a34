#include "cli/bounded_stream.h"

#include <unistd.h>

#include <cerrno>
#include <new>

namespace vrax {

namespace {

struct Bound {
    int fd;
    std::size_t limit;
    std::size_t written;
};

ssize_t bounded_write(void* cookie, const char* data, std::size_t size) {
    Bound& bound = *static_cast<Bound*>(cookie);
    if (size > bound.limit - bound.written) {
        errno = EFBIG;
        return -1;
    }
    if (!write_all(bound.fd, data, size)) return -1;
    bound.written += size;
    return static_cast<ssize_t>(size);
}

int bounded_close(void* cookie) {
    delete static_cast<Bound*>(cookie);
    return 0;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::FILE* open_bounded_stream(int fd, std::size_t limit) {
    Bound* bound = new (std::nothrow) Bound{fd, limit, 0};
    if (bound == nullptr) return nullptr;
    const cookie_io_functions_t functions{nullptr, bounded_write, nullptr, bounded_close};
    std::FILE* stream = ::fopencookie(bound, "w", functions);
    if (stream == nullptr) delete bound;
    return stream;
}

}  // namespace vrax
