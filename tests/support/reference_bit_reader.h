#pragma once
// The bit reader as the format describes it: 16 to 23 bits held in a 32-bit
// word, reloaded a byte at a time after every drop. The decoders use the wider
// reader of decoders/bit_reader.h; the tests hold it to this one.
#include <cstdint>

namespace vrax::test {

// Entry k is 2^k - 1.
struct BitMasks {
    std::uint32_t value[25];
    constexpr BitMasks() : value() {
        for (int k = 0; k < 25; ++k) value[k] = (std::uint32_t{1} << k) - 1;
    }
};
inline constexpr BitMasks bit_masks{};

// Most significant bit first. Holds 16 to 23 unconsumed bits in the low bits
// of `buffer` after begin() and every drop(). Bytes past `end` read as zero,
// so a corrupt stream can never make the reader leave its buffer.
struct BitReader {
    std::uint32_t buffer;
    std::uint32_t count;
    const std::uint8_t* next;
    const std::uint8_t* end;

    void begin(const std::uint8_t* data, const std::uint8_t* data_end) {
        buffer = 0;
        count = 0;
        next = data;
        end = data_end;
        reload();
    }

    std::uint32_t peek(unsigned n) const { return buffer >> (count - n); }

    void drop(unsigned n) {
        count -= n;
        buffer &= bit_masks.value[count];
        reload();
    }

    void reload() {
        while (count <= 15) {
            std::uint32_t byte = 0;
            if (next < end) byte = *next++;
            buffer = (buffer << 8) | byte;
            count += 8;
        }
    }
};

}  // namespace vrax::test
