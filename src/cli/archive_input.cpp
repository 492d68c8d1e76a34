#include "archive_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrax {

std::size_t ArchiveInput::read_once(unsigned char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Whatever poll says, the next read tells: bytes, the end, or an error.
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        ended_ = true;
        failed_ = n < 0;
        return 0;
    }
}

std::size_t ArchiveInput::read(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (start_ == end_) {
            if (ended_) break;
            // What would fill the block goes straight to the caller.
            if (size - done >= BLOCK_SIZE) {
                const std::size_t n = read_once(out + done, size - done);
                if (n == 0) break;
                done += n;
                continue;
            }
            start_ = 0;
            end_ = read_once(block_, BLOCK_SIZE);
            if (end_ == 0) break;
        }
        const std::size_t n = end_ - start_ < size - done ? end_ - start_ : size - done;
        std::memcpy(out + done, block_ + start_, n);
        start_ += n;
        done += n;
    }
    return done;
}

ArchiveInput& standard_input() {
    static constinit ArchiveInput input;
    return input;
}

}  // namespace vrax
