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
        if (got == 0) {
            ended_ = true;
            break;
        }
        end_ += got > capacity_ - end_ ? capacity_ - end_ : got;
    }
    return available();
}

}  // namespace vrax
