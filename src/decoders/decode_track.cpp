#include <cstring>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"

namespace vrax {

void reset_decoders(DecoderState& state) {
    state.quick_pos = QUICK_START;
    state.medium_pos = MEDIUM_START;
    state.deep_pos = DEEP_START;
    state.heavy_pos = HEAVY_START;
    state.deep_needs_init = true;
    std::memset(state.history, 0, HISTORY_CLEAR_SIZE);
}

ResultCode decode_track(Decoders& decoders, std::uint8_t* packed, std::uint8_t* unpacked,
                        std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cmode,
                        std::uint8_t Cflag) {
    DecoderState& state = decoders.state;
    bool second_pass = false;
    switch (Cmode) {
        case 0:
            std::memcpy(unpacked, packed, Ulength);
            break;
        case 1:
            if (rle_expand(packed, TRACK_BUFFER_SIZE, unpacked, Ulength) != 0) return RC_UNPACK_ERROR;
            break;
        case 2:
            quick_decode(state, packed, TRACK_BUFFER_SIZE, unpacked, Rlength);
            second_pass = true;
            break;
        case 3:
            medium_decode(state, packed, TRACK_BUFFER_SIZE, unpacked, Rlength);
            second_pass = true;
            break;
        case 4:
            deep_decode(state, decoders.deep, packed, TRACK_BUFFER_SIZE, unpacked, Rlength);
            second_pass = true;
            break;
        case 5:
        case 6: {
            const std::uint8_t flags =
                Cmode == MODE_HEAVY1 ? static_cast<std::uint8_t>(Cflag & HEAVY_FLAG_MASK)
                                     : static_cast<std::uint8_t>(Cflag | HEAVY_SECOND_VARIANT);
            if (heavy_decode(decoders, packed, TRACK_BUFFER_SIZE, unpacked, flags, Rlength) != 0)
                return RC_UNPACK_ERROR;
            second_pass = (Cflag & CFLAG_RUN_LENGTH) != 0;
            break;
        }
        default:
            return RC_UNKNOWN_MODE;
    }
    if (second_pass) {
        // The intermediate data is expanded into the packed buffer, then
        // copied back so that the caller always finds the track in `unpacked`.
        if (rle_expand(unpacked, TRACK_BUFFER_SIZE, packed, Ulength) != 0) return RC_UNPACK_ERROR;
        std::memcpy(unpacked, packed, Ulength);
    }
    if ((Cflag & CFLAG_KEEP_STATE) == 0) reset_decoders(state);
    return RC_OK;
}

}  // namespace vrax
