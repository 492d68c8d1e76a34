#pragma once
// The library's results are the public vrax_result codes of vrax.h, used
// inside as they are. What stays inside are the decoders' own detail codes,
// which say why a track could not be decoded: decode_track's callers take
// every one of them as VRAX_UNPACK_ERROR (as_result), so none reaches a
// caller of the library.
#include <cstdint>

#include "vrax/vrax.h"

namespace vrax {

// What a decoder returns: VRAX_OK, VRAX_UNPACK_ERROR, VRAX_UNKNOWN_MODE, or
// a detail code. One byte, as the decoders pass it around.
using DecodeResult = std::uint8_t;

// Numbered from 64, apart from every public code.
enum DecodeDetail : DecodeResult {
    DECODE_TABLE_TOO_DEEP = 64,      // a code would need a tree level deeper than 32
    DECODE_TABLE_OUT_OF_NODES = 65,  // a code would need more tree nodes than its alphabet allows
    DECODE_BAD_LITERAL_LIST = 66,    // HEAVY's literal/length lengths form no usable code
    DECODE_BAD_POSITION_LIST = 67,   // HEAVY's position lengths form no usable code
    DECODE_CORRUPT_CODE = 68,        // a HEAVY code that no table or tree resolves
    // decode_track was given buffers smaller than the track needs; the
    // archive walks always pass whole work buffers, so never see it.
    DECODE_BUFFER_TOO_SMALL = 69,
};

// A decoder's result as the library's own.
constexpr vrax_result as_result(DecodeResult rc) {
    return rc < DECODE_TABLE_TOO_DEEP ? static_cast<vrax_result>(rc) : VRAX_UNPACK_ERROR;
}

}  // namespace vrax
