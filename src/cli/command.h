#pragma once
#include <cstdint>

namespace vrax {

// The command letter of a run.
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

// -q and -v.
enum Verbosity : std::uint8_t {
    VERBOSITY_NORMAL = 0,
    VERBOSITY_VERBOSE = 1,
    VERBOSITY_QUIET = 2,
};

}  // namespace vrax
