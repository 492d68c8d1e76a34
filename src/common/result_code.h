#pragma once
#include <cstdint>

namespace vrax {

// Outcome of the archive procedures; 0 is success. The driver turns each
// value into its message.
using ResultCode = std::uint8_t;

enum : ResultCode {
    RC_OK = 0,
    RC_END_OF_FILE = 1,
    RC_NO_MEMORY = 2,
    RC_OPEN_INPUT = 3,
    RC_OPEN_OUTPUT = 4,
    RC_NOT_DMS = 5,
    RC_SHORT_READ = 6,
    RC_HEADER_CRC = 7,
    RC_NO_TRACK_HEADER = 8,
    RC_TRACK_TOO_BIG = 9,
    RC_TRACK_HEADER_CRC = 10,
    RC_TRACK_DATA_CRC = 11,
    RC_CHECKSUM = 12,
    RC_WRITE_ERROR = 13,
    RC_UNPACK_ERROR = 14,
    RC_UNKNOWN_MODE = 15,
    RC_ENCRYPTED = 16,
    RC_BAD_PASSWORD = 17,
    RC_FMS_ARCHIVE = 18,
    RC_GZIP_FAILED = 19,
    RC_READDISK_FAILED = 20,
};

}  // namespace vrax
