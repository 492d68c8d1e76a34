#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"

namespace vrax {

void reset_decoders(Decoders& decoders) {
    DecoderState& state = decoders.state;
    state.quick_pos = QUICK_START;
    state.medium_pos = MEDIUM_START;
    state.deep_pos = DEEP_START;
    state.heavy_pos = HEAVY_START;
    state.deep_needs_init = true;
    decoders.history_clear_pending = true;
}

void start_archive(Decoders& decoders) {
    // The reset clears the rest.
    std::fill(decoders.history.begin() + HISTORY_CLEAR_SIZE, decoders.history.end(), std::uint8_t{0});
    reset_decoders(decoders);
}

namespace {

bool has_second_pass(std::uint8_t Cmode, std::uint8_t Cflag) {
    return Cmode == MODE_QUICK || Cmode == MODE_MEDIUM || Cmode == MODE_DEEP ||
           ((Cmode == MODE_HEAVY1 || Cmode == MODE_HEAVY2) && (Cflag & CFLAG_RUN_LENGTH) != 0);
}

// What a track of this mode writes into the packed buffer.
std::size_t packed_needed(std::uint8_t Cmode, std::uint8_t Cflag, std::uint16_t Ulength) {
    return Cmode == MODE_NOCOMP || has_second_pass(Cmode, Cflag) ? Ulength : 0;
}

// What a track of this mode writes into the unpacked buffer.
std::size_t unpacked_needed(std::uint8_t Cmode, std::uint16_t Rlength, std::uint16_t Ulength) {
    if (Cmode == MODE_NOCOMP || Cmode == MODE_SIMPLE) return Ulength;
    return std::max<std::size_t>(Ulength, std::size_t{Rlength} + OUTPUT_SLACK);
}

// Copies the finished track into `unpacked`, with its sum when asked for.
void copy_out(std::uint8_t* out, const std::uint8_t* in, std::uint16_t Ulength, std::uint16_t* sum) {
    if (sum != nullptr)
        *sum = copy_sum16(out, in, Ulength);
    else
        std::memcpy(out, in, Ulength);
}

// The track's decoding without the state change that ends it.
DecodeResult unpack_track(Decoders& decoders, std::span<std::uint8_t> packed, std::span<std::uint8_t> unpacked,
                        std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cmode, std::uint8_t Cflag,
                        std::uint16_t* sum, const std::uint8_t** where) {
    if (Cmode > MODE_HEAVY2) return VRAX_UNKNOWN_MODE;
    if (packed.size() < packed_needed(Cmode, Cflag, Ulength) || unpacked.size() < unpacked_needed(Cmode, Rlength, Ulength))
        return DECODE_BUFFER_TOO_SMALL;
    // The format's unpacked buffer ends here; the room behind it only takes
    // the runs of a track's last match.
    const std::size_t unpacked_readable = std::min(unpacked.size(), TRACK_BUFFER_SIZE);
    std::uint8_t* const in = packed.data();
    std::uint8_t* const out = unpacked.data();
    if (where != nullptr) *where = out;
    switch (Cmode) {
        case MODE_NOCOMP:
            if (where != nullptr) {
                if (sum != nullptr) *sum = sum16(in, Ulength);
                *where = in;
                return VRAX_OK;
            }
            copy_out(out, in, Ulength, sum);
            return VRAX_OK;
        case MODE_SIMPLE:
            return rle_expand(in, packed.size(), out, Ulength, sum) == VRAX_OK ? VRAX_OK : VRAX_UNPACK_ERROR;
        case MODE_QUICK:
            quick_decode(decoders, in, packed.size(), out, Rlength);
            break;
        case MODE_MEDIUM:
            medium_decode(decoders, in, packed.size(), out, Rlength);
            break;
        case MODE_DEEP:
            deep_decode(decoders, in, packed.size(), out, Rlength);
            break;
        default: {  // MODE_HEAVY1, MODE_HEAVY2
            const std::uint8_t flags =
                Cmode == MODE_HEAVY1 ? static_cast<std::uint8_t>(Cflag & HEAVY_FLAG_MASK)
                                     : static_cast<std::uint8_t>(Cflag | HEAVY_SECOND_VARIANT);
            if (heavy_decode(decoders, in, packed.size(), out, flags, Rlength) != VRAX_OK) return VRAX_UNPACK_ERROR;
            break;
        }
    }
    if (has_second_pass(Cmode, Cflag)) {
        // The intermediate data is expanded into the packed buffer, then
        // copied back unless the caller takes the track where it is.
        if (where != nullptr) {
            if (rle_expand(out, unpacked_readable, in, Ulength, sum) != VRAX_OK) return VRAX_UNPACK_ERROR;
            *where = in;
            return VRAX_OK;
        }
        if (rle_expand(out, unpacked_readable, in, Ulength) != VRAX_OK) return VRAX_UNPACK_ERROR;
        copy_out(out, in, Ulength, sum);
    } else if (sum != nullptr) {
        *sum = sum16(out, Ulength);
    }
    return VRAX_OK;
}

}  // namespace

DecodeResult decode_track(Decoders& decoders, std::span<std::uint8_t> packed, std::span<std::uint8_t> unpacked,
                        std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cmode, std::uint8_t Cflag,
                        std::uint16_t* sum, const std::uint8_t** where) {
    const DecodeResult rc = unpack_track(decoders, packed, unpacked, Rlength, Ulength, Cmode, Cflag, sum, where);
    // A track that fails leaves the state as the failing step left it: no reset.
    if (rc == VRAX_OK && (Cflag & CFLAG_KEEP_STATE) == 0) reset_decoders(decoders);
    return rc;
}

}  // namespace vrax
