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
constexpr unsigned QUICK_MAX_MATCH = 5;

// The items of one refill where every match source lies inside the track's
// output and every store of 8 bytes inside its length: a literal stores its
// byte and a match its first 8 bytes, chosen without a branch. Matches that
// overlap the bytes they write (distance below length) are copied byte by byte.
inline std::uint8_t* quick_fast_items(WideBitReader& bits, std::uint8_t* out) {
    for (unsigned n = 0; n < QUICK_ITEMS_PER_REFILL; ++n) {
        const std::uint32_t item = bits.peek(QUICK_ITEM_BITS);
        const unsigned literal = item >> 10;  // the flag bit
        const unsigned back = (item & 0xFF) + 1;
        const unsigned count = ((item >> 8) & 3) + 2;
        if ((literal ^ 1) & static_cast<unsigned>(back < count)) {
            const std::uint8_t* source = out - back;
            for (unsigned k = 0; k < count; ++k) out[k] = source[k];
            out += count;
            bits.drop(11);
            continue;
        }
        // Masks instead of branches: the flag is as good as random.
        const std::uint64_t literal_mask = 0 - static_cast<std::uint64_t>(literal);
        std::uint64_t word;
        std::memcpy(&word, out - back, sizeof word);
        const std::uint64_t value = (word & ~literal_mask) | (((item >> 2) & 0xFF) & literal_mask);
        std::memcpy(out, &value, sizeof value);
        out += count ^ ((count ^ 1) & static_cast<unsigned>(literal_mask));
        bits.drop(11 - 2 * literal);
    }
    return out;
}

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
    // One refill's items produce at most this much, and the last of them
    // stores 8 bytes.
    constexpr std::ptrdiff_t FAST_ROOM = QUICK_ITEMS_PER_REFILL * QUICK_MAX_MATCH + 8;
    while (out < out_end) {
        if (out - output >= static_cast<std::ptrdiff_t>(QUICK_WINDOW) && out_end - out >= FAST_ROOM) {
            out = quick_fast_items(bits, out);
        } else {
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
        }
        bits.refill();
    }
    state.quick_pos = end_track(history, QUICK_MASK, start, output, out, QUICK_TRACK_STEP);
    return RC_OK;
}

}  // namespace vrax
