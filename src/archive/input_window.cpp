#include "archive/input_window.h"

#include <cstring>

namespace vrax {

std::size_t InputWindow::fill(std::size_t wanted) {
    if (wanted > capacity_) wanted = capacity_;
    if (available() >= wanted || ended_) return available();
    if (start_ + wanted > capacity_) {
        std::memmove(buffer_, buffer_ + start_, available());
        end_ -= start_;
        start_ = 0;
    }
    // Read as much as fits: fewer, larger reads.
    while (available() < wanted) {
        const std::size_t got = source_.read(source_.context, buffer_ + end_, capacity_ - end_);
        // More than was asked for is no count of bytes (a read error passed
        // on as -1): the input ends there, as for the ordinary walk.
        if (got == 0 || got > capacity_ - end_) {
            ended_ = true;
            break;
        }
        end_ += got;
    }
    return available();
}

}  // namespace vrax
