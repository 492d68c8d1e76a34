#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned QUICK_WINDOW = 256;
constexpr unsigned QUICK_MASK = QUICK_WINDOW - 1;
constexpr unsigned QUICK_TRACK_STEP = 5;
constexpr unsigned QUICK_ITEM_BITS = 11;
// Items that one refill of the bit reader always covers.
constexpr unsigned QUICK_ITEMS_PER_REFILL = 56 / QUICK_ITEM_BITS;

}  // namespace

ResultCode quick_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                 std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    std::uint8_t* const history = decoders.history.data();
    const unsigned start = state.quick_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        for (unsigned n = 0; n < QUICK_ITEMS_PER_REFILL && out < out_end; ++n) {
            // flag, then either 8 value bits or 2 length bits and 8 distance bits
            const std::uint32_t item = bits.peek(QUICK_ITEM_BITS);
            if (item & 0x400) {
                *out++ = static_cast<std::uint8_t>(item >> 2);
                bits.drop(9);
            } else {
                out = copy_match(out, output, out_end, history, QUICK_MASK, start, (item & 0xFF) + 1,
                                 ((item >> 8) & 3) + 2);
                bits.drop(11);
            }
        }
        bits.refill();
    }
    state.quick_pos = end_track(history, QUICK_MASK, start, output, out, QUICK_TRACK_STEP);
    return RC_OK;
}

}  // namespace vrax
