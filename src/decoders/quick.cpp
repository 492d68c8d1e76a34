#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"

namespace vrax {

namespace {

constexpr unsigned QUICK_WINDOW = 256;
constexpr unsigned QUICK_MASK = QUICK_WINDOW - 1;
constexpr unsigned QUICK_TRACK_STEP = 5;
constexpr unsigned QUICK_ITEM_BITS = 11;
// Items that one refill of the bit reader always covers.
constexpr unsigned QUICK_ITEMS_PER_REFILL = 56 / QUICK_ITEM_BITS;

// A match of `count` bytes starting `back` bytes before `out`. The track's
// own bytes are copied from the output; what lies before the track comes
// from the window, which the track has not yet written over at that place.
inline std::uint8_t* quick_copy(std::uint8_t* out, const std::uint8_t* output,
                                const std::uint8_t* history, unsigned start, unsigned back,
                                unsigned count) {
    const std::size_t done = static_cast<std::size_t>(out - output);
    if (back <= done) {
        const std::uint8_t* source = out - back;
        if (back >= count) {
            // One 8-byte move; the bytes behind the match are written again
            // by the next items or lie in the slack behind the output.
            std::uint64_t word;
            std::memcpy(&word, source, sizeof word);
            std::memcpy(out, &word, sizeof word);
            return out + count;
        }
        for (unsigned k = 0; k < count; ++k) out[k] = source[k];
        return out + count;
    }
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t at = done + k;
        out[k] = at >= back ? output[at - back]
                            : history[(start + at - back) & QUICK_MASK];
    }
    return out + count;
}

}  // namespace

int quick_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                 std::uint8_t* output, std::uint16_t length) {
    std::uint8_t* const history = state.history;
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
                out = quick_copy(out, output, history, start, (item & 0xFF) + 1,
                                 ((item >> 8) & 3) + 2);
                bits.drop(11);
            }
        }
        bits.refill();
    }
    // The window receives the track's bytes only now; the last 256 of them
    // are what it would hold had each been stored as it was produced.
    const std::size_t produced = static_cast<std::size_t>(out - output);
    const std::size_t kept = produced < QUICK_WINDOW ? produced : QUICK_WINDOW;
    const unsigned end_pos = start + static_cast<unsigned>(produced);
    for (std::size_t k = produced - kept; k < produced; ++k)
        history[(start + k) & QUICK_MASK] = output[k];
    state.quick_pos = static_cast<std::uint16_t>((end_pos + QUICK_TRACK_STEP) & QUICK_MASK);
    return 0;
}

}  // namespace vrax
