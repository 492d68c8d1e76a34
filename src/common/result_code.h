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
    // 21 to 23 are the library's VRAX_RECOVERED, VRAX_INVALID_ARGUMENT and VRAX_READ_ERROR.
    RC_KEY_AMBIGUOUS = 24,  // several starting keys open the archive alike
    RC_KEY_NOT_FOUND = 25,  // no starting key opens it

    // Internal to the decoders, which say in these codes why a track failed;
    // decode_track turns each of them into RC_UNPACK_ERROR, so none of them
    // reaches the archive procedures.
    RC_TABLE_TOO_DEEP = 64,      // a code would need a tree level deeper than 32
    RC_TABLE_OUT_OF_NODES = 65,  // a code would need more tree nodes than its alphabet allows
    RC_BAD_LITERAL_LIST = 66,    // HEAVY's literal/length lengths form no usable code
    RC_BAD_POSITION_LIST = 67,   // HEAVY's position lengths form no usable code
    RC_CORRUPT_CODE = 68,        // a HEAVY code that no table or tree resolves
    // decode_track was given buffers smaller than the track needs; the
    // archive procedures always pass whole work buffers, so never see it.
    RC_BUFFER_TOO_SMALL = 69,
};

}  // namespace vrax
