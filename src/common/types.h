#pragma once
#include <cstddef>
#include <cstdint>

namespace vrax {

// Size of each work buffer, and the largest Plength, Rlength and Ulength.
inline constexpr std::size_t TRACK_BUFFER_SIZE = 32000;

// The window decoders copy a match whole even when it carries the output
// past Rlength (HEAVY by up to 255 bytes). The unpacked buffer has this much
// room behind its 32000 bytes so that such writes stay inside it.
inline constexpr std::size_t OUTPUT_SLACK = 256;
inline constexpr std::size_t UNPACKED_BUFFER_SIZE = TRACK_BUFFER_SIZE + OUTPUT_SLACK;

}  // namespace vrax
