#pragma once
#include <stdexcept>

namespace readdisk {

// What is wrong with the image or the target; the message is shown as is.
struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace readdisk

namespace readdisk {

// Something in the target stands where an entry goes (a symbolic link, a
// directory, a FIFO ...): that entry is skipped, the rest goes on. The
// message says what stands there, without the entry's path.
struct InTheWay : DiskError {
    using DiskError::DiskError;
};

}  // namespace readdisk
