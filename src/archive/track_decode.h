#pragma once
// Decoding one track for either walk, and checking what came out.
#include <cstdint>
#include <span>

#include "archive/format.h"
#include "common/decode_result.h"
#include "decoders/decoder_state.h"

struct vrax_session;

namespace vrax {

struct DecodedTrack {
    vrax_result rc = VRAX_OK;  // from decode_track: VRAX_OK, VRAX_UNPACK_ERROR or VRAX_UNKNOWN_MODE
    bool sum_matches = false;  // decoded, and the sum of the Ulength bytes is USUM
    const std::uint8_t* data = nullptr;  // where the Ulength bytes lie (zeros after a failure)
};

// Decodes the track in `packed` into the first Ulength bytes of `unpacked`
// and compares its sum. A track that cannot be decoded comes out as zeros.
// Whatever the outcome, the decoders are left as the track's Cflag asks:
// decode_track skips the reset after a failure, so the state is put back
// here for a walk that goes on to the next track (a walk that stops
// there never looks at it again).
DecodedTrack decode_disk_track(Decoders& decoders, std::span<std::uint8_t> packed,
                               std::span<std::uint8_t> unpacked, const TrackHeader& track,
                               bool leave_in_place = false);

// The same with the session's decoders and work buffers, the track left
// where the decoding finished (in either buffer): see `data`.
DecodedTrack decode_disk_track(vrax_session& session, const TrackHeader& track);

}  // namespace vrax
