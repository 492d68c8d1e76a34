#include "decoders/bit_reader.h"
#include "decoders/decoders.h"

namespace vrax {

namespace {
constexpr unsigned QUICK_MASK = 0xFF;
constexpr unsigned QUICK_TRACK_STEP = 5;
}  // namespace

int quick_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                 std::uint8_t* output, std::uint16_t length) {
    std::uint8_t* const history = state.history;
    // Only the low 8 bits of the position index the window, so it may run on
    // in a wider variable and be truncated at the end.
    unsigned pos = state.quick_pos;
    BitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        // flag, then either 8 value bits or 2 length bits and 8 distance bits
        const std::uint32_t item = bits.peek(11);
        if (item & 0x400) {
            const auto value = static_cast<std::uint8_t>(item >> 2);
            history[pos & QUICK_MASK] = value;
            *out++ = value;
            ++pos;
            bits.drop(9);
        } else {
            unsigned count = ((item >> 8) & 3) + 2;
            unsigned source = pos - (item & 0xFF) - 1;
            bits.drop(11);
            do {
                const std::uint8_t value = history[source++ & QUICK_MASK];
                history[pos++ & QUICK_MASK] = value;
                *out++ = value;
            } while (--count != 0);
        }
    }
    state.quick_pos = static_cast<std::uint16_t>((pos + QUICK_TRACK_STEP) & QUICK_MASK);
    return 0;
}

}  // namespace vrax
