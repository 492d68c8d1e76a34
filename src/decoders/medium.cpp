#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/position_code.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned MEDIUM_WINDOW = 16384;
constexpr unsigned MEDIUM_MASK = MEDIUM_WINDOW - 1;
constexpr unsigned MEDIUM_TRACK_STEP = 66;
constexpr unsigned MEDIUM_ITEM_BITS = 1 + 8 + 8 + 8;

}  // namespace

ResultCode medium_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                  std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    std::uint8_t* const history = decoders.history.data();
    const unsigned start = state.medium_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        // flag, then either 8 value bits or the length code, the distance's
        // code and its low byte: at most 25 bits.
        if (bits.count < MEDIUM_ITEM_BITS) bits.refill();
        const std::uint32_t item = bits.peek(9);
        if (item & 0x100) {
            *out++ = static_cast<std::uint8_t>(item);
            bits.drop(9);
        } else {
            const unsigned count = pos_high_table[item] + 3u;
            bits.drop(1 + pos_bits_table[item]);
            out = copy_match(out, output, out_end, history, MEDIUM_MASK, start, decode_position(bits) + 1u, count);
        }
    }
    state.medium_pos = end_track(history, MEDIUM_MASK, start, output, out, MEDIUM_TRACK_STEP);
    return RC_OK;
}

}  // namespace vrax
