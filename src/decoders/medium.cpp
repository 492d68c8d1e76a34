#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/position_code.h"

namespace vrax {

namespace {

constexpr unsigned MEDIUM_WINDOW = 16384;
constexpr unsigned MEDIUM_MASK = MEDIUM_WINDOW - 1;
constexpr unsigned MEDIUM_TRACK_STEP = 66;
// A match takes at most 1 + 8 + 8 + 8 bits, so one refill covers two items.
constexpr unsigned MEDIUM_ITEMS_PER_REFILL = 2;

// A match of `count` bytes starting `back` bytes before `out`. The track's
// own bytes are copied from the output; what lies before the track comes
// from the window, which the track has not yet written over at that place.
inline std::uint8_t* medium_copy(std::uint8_t* out, const std::uint8_t* output,
                                 const std::uint8_t* history, unsigned start, unsigned back,
                                 unsigned count) {
    const std::size_t done = static_cast<std::size_t>(out - output);
    if (back <= done) {
        const std::uint8_t* source = out - back;
        if (back >= 8 || back >= count) {
            // 8 bytes at a time, each read only once they are all written;
            // up to 7 bytes behind the match are written again later or lie
            // in the slack behind the output.
            for (unsigned k = 0; k < count; k += 8) {
                std::uint64_t word;
                std::memcpy(&word, source + k, sizeof word);
                std::memcpy(out + k, &word, sizeof word);
            }
            return out + count;
        }
        for (unsigned k = 0; k < count; ++k) out[k] = source[k];
        return out + count;
    }
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t at = done + k;
        out[k] = at >= back ? output[at - back]
                            : history[(start + at - back) & MEDIUM_MASK];
    }
    return out + count;
}

}  // namespace

int medium_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                  std::uint8_t* output, std::uint16_t length) {
    std::uint8_t* const history = state.history;
    const unsigned start = state.medium_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        for (unsigned n = 0; n < MEDIUM_ITEMS_PER_REFILL && out < out_end; ++n) {
            // flag, then either 8 value bits or the length code
            const std::uint32_t item = bits.peek(9);
            if (item & 0x100) {
                *out++ = static_cast<std::uint8_t>(item);
                bits.drop(9);
            } else {
                const unsigned count = pos_high_table[item] + 3u;
                bits.drop(1 + pos_bits_table[item]);
                out = medium_copy(out, output, history, start, decode_position(bits) + 1u, count);
            }
        }
        bits.refill();
    }
    // The window receives the track's bytes only now; the last 16384 of them
    // are what it would hold had each been stored as it was produced.
    const std::size_t produced = static_cast<std::size_t>(out - output);
    const std::size_t kept = produced < MEDIUM_WINDOW ? produced : MEDIUM_WINDOW;
    const unsigned first = static_cast<unsigned>(start + (produced - kept)) & MEDIUM_MASK;
    const std::size_t before_wrap = kept < MEDIUM_WINDOW - first ? kept : MEDIUM_WINDOW - first;
    std::memcpy(history + first, out - kept, before_wrap);
    std::memcpy(history, out - kept + before_wrap, kept - before_wrap);
    const unsigned end_pos = start + static_cast<unsigned>(produced);
    state.medium_pos = static_cast<std::uint16_t>((end_pos + MEDIUM_TRACK_STEP) & MEDIUM_MASK);
    return 0;
}

}  // namespace vrax
