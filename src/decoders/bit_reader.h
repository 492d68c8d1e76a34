#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/invariant.h"

namespace vrax {

// Loads whole bytes behind the `count` loaded bits of `buffer` from the 8
// bytes at `next`, which must all be readable; the bits of a byte that is
// only partly taken are loaded again, unchanged, next time. Afterwards at
// least 56 bits are loaded. For loops that keep the reader's fields in
// locals of their own.
inline void load_word(std::uint64_t& buffer, unsigned& count, const std::uint8_t*& next) {
    VRAX_ASSERT(count < 64);
    std::uint64_t word;
    std::memcpy(&word, next, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    buffer |= word >> count;
    next += (63 - count) >> 3;
    count |= 56;
}

// The packed data as a bit stream, most significant bit first, held
// left-aligned in 64 bits so that one refill serves several items of a
// decoder's inner loop. After refill() at least 56 bits are loaded; peek and
// drop do no reloading of their own, so the caller refills before it needs
// more than it knows to be left. Bytes past `end` read as zero and nothing
// outside [data, end) is read.
struct WideBitReader {
    std::uint64_t buffer;  // the next bit is bit 63
    unsigned count;        // loaded bits, from the top
    const std::uint8_t* next;
    const std::uint8_t* end;

    void begin(const std::uint8_t* data, const std::uint8_t* data_end) {
        buffer = 0;
        count = 0;
        next = data;
        end = data_end;
        refill();
    }

    // n from 1 to 32.
    std::uint32_t peek(unsigned n) const {
        VRAX_ASSERT(n >= 1 && n <= 32);
        return static_cast<std::uint32_t>(buffer >> (64 - n));
    }

    // n from 0 to 63, at most count.
    void drop(unsigned n) {
        VRAX_ASSERT(n <= count && n < 64);
        buffer <<= n;
        count -= n;
    }

    void refill() {
        VRAX_ASSERT(next <= end);
        if (end - next >= 8)
            load_word(buffer, count, next);
        else
            refill_tail();
    }

    void refill_tail() {
        while (count <= 56) {
            const std::uint64_t byte = next < end ? *next++ : 0;
            buffer |= byte << (56 - count);
            count += 8;
        }
    }
};

}  // namespace vrax
