#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/position_code.h"

namespace vrax {

namespace {
constexpr unsigned MEDIUM_MASK = 0x3FFF;
constexpr unsigned MEDIUM_TRACK_STEP = 66;
}  // namespace

int medium_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                  std::uint8_t* output, std::uint16_t length) {
    std::uint8_t* const history = state.history;
    unsigned pos = state.medium_pos;
    BitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        // flag, then either 8 value bits or the length code
        const std::uint32_t item = bits.peek(9);
        if (item & 0x100) {
            const auto value = static_cast<std::uint8_t>(item);
            history[pos & MEDIUM_MASK] = value;
            *out++ = value;
            ++pos;
            bits.drop(9);
        } else {
            unsigned count = pos_high_table[item] + 3u;
            bits.drop(1 + pos_bits_table[item]);
            unsigned source = pos - decode_position(bits) - 1;
            do {
                const std::uint8_t value = history[source++ & MEDIUM_MASK];
                history[pos++ & MEDIUM_MASK] = value;
                *out++ = value;
            } while (--count != 0);
        }
    }
    state.medium_pos = static_cast<std::uint16_t>((pos + MEDIUM_TRACK_STEP) & MEDIUM_MASK);
    return 0;
}

}  // namespace vrax
