#pragma once
// QUICK and MEDIUM as the format describes them: the reference bit reader,
// every byte stored in the window on its way and copied one at a time. The
// decoders' fast paths are held to these.
#include <cstdint>
#include <vector>

#include "decoders/position_code.h"
#include "support/reference_bit_reader.h"

namespace vrax::test {

struct ReferenceWindow {
    std::vector<std::uint8_t> history = std::vector<std::uint8_t>(16384, 0);
    std::uint16_t quick_pos = 251;
    std::uint16_t medium_pos = 16318;
};

// Appends the track's output (at least `length` bytes) to `out`.
inline void reference_quick(ReferenceWindow& w, const std::vector<std::uint8_t>& packed, std::uint16_t length,
                            std::vector<std::uint8_t>& out) {
    BitReader bits;
    bits.begin(packed.data(), packed.data() + packed.size());
    std::uint16_t& pos = w.quick_pos;
    auto put = [&](std::uint8_t b) {
        w.history[pos & 0xFF] = b;
        out.push_back(b);
        ++pos;
    };
    std::size_t produced = 0;
    while (produced < length) {
        const unsigned flag = bits.peek(1);
        bits.drop(1);
        if (flag) {
            put(static_cast<std::uint8_t>(bits.peek(8)));
            bits.drop(8);
            ++produced;
        } else {
            const unsigned k = bits.peek(2);
            bits.drop(2);
            const unsigned d = bits.peek(8);
            bits.drop(8);
            auto source = static_cast<std::uint16_t>(pos - d - 1);
            for (unsigned i = 0; i < k + 2; ++i) put(w.history[source++ & 0xFF]);
            produced += k + 2;
        }
    }
    pos = static_cast<std::uint16_t>((pos + 5) & 0xFF);
}

inline void reference_medium(ReferenceWindow& w, const std::vector<std::uint8_t>& packed, std::uint16_t length,
                             std::vector<std::uint8_t>& out) {
    BitReader bits;
    bits.begin(packed.data(), packed.data() + packed.size());
    std::uint16_t& pos = w.medium_pos;
    auto put = [&](std::uint8_t b) {
        w.history[pos & 0x3FFF] = b;
        out.push_back(b);
        ++pos;
    };
    std::size_t produced = 0;
    while (produced < length) {
        const unsigned flag = bits.peek(1);
        bits.drop(1);
        if (flag) {
            put(static_cast<std::uint8_t>(bits.peek(8)));
            bits.drop(8);
            ++produced;
            continue;
        }
        const unsigned i = bits.peek(8);
        bits.drop(8);
        const unsigned count = pos_high_table[i] + 3u;
        const unsigned l = pos_bits_table[i];
        const unsigned i2 = ((i << l) | bits.peek(l)) & 0xFF;
        bits.drop(l);
        const unsigned l2 = pos_bits_table[i2];
        const unsigned d = pos_high_table[i2] * 256u + (((i2 << l2) | bits.peek(l2)) & 0xFF);
        bits.drop(l2);
        auto source = static_cast<std::uint16_t>(pos - d - 1);
        for (unsigned n = 0; n < count; ++n) put(w.history[source++ & 0x3FFF]);
        produced += count;
    }
    pos = static_cast<std::uint16_t>((pos + 66) & 0x3FFF);
}

}  // namespace vrax::test
