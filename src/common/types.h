#pragma once
#include <cstddef>
#include <cstdint>

namespace vrax {

enum Command : std::uint8_t {
    CMD_VIEW = 1,
    CMD_VIEW_FULL = 2,
    CMD_SHOW_DIZ = 3,
    CMD_SHOW_BANNER = 4,
    CMD_TEST = 5,
    CMD_UNPACK = 6,
    CMD_UNPACK_GZIP = 7,
    CMD_EXTRACT = 8,
};

enum Verbosity : std::uint8_t {
    VERBOSITY_NORMAL = 0,
    VERBOSITY_VERBOSE = 1,
    VERBOSITY_QUIET = 2,
};

// Size of each work buffer, and the largest Plength, Rlength and Ulength.
inline constexpr std::size_t TRACK_BUFFER_SIZE = 32000;

// The window decoders copy a match whole even when it carries the output
// past Rlength (HEAVY by up to 255 bytes). The unpacked buffer has this much
// room behind its 32000 bytes so that such writes stay inside it.
inline constexpr std::size_t OUTPUT_SLACK = 256;
inline constexpr std::size_t UNPACKED_BUFFER_SIZE = TRACK_BUFFER_SIZE + OUTPUT_SLACK;

}  // namespace vrax
