#pragma once
#include <cstddef>

namespace vrax {

// The largest disk image that readdisk reads. Command x and z stop writing a
// temporary image that passes it, since no tool run could use it.
inline constexpr std::size_t MAX_DISK_IMAGE_SIZE = std::size_t{256} << 20;

}  // namespace vrax
