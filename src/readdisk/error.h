#pragma once
#include <stdexcept>

namespace readdisk {

// What is wrong with the image or the target; the message is shown as is.
struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace readdisk
