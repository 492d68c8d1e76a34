#pragma once
// The position table of the HEAVY codes as the fast loop reads it.
#include <cstdint>

#include "common/invariant.h"

#include "decoders/decoder_state.h"
#include "decoders/huffman_table.h"

namespace vrax::heavy {

// A code found in a table takes at most this many bits (a longer one is
// damage), and a walk below a table follows at most this many links at a time.
inline constexpr unsigned WALK_BITS = 16;

// The position table as the fast loop reads it, for one variant: per entry
// the bits the code and its extra bits take, the mask of the extra bits and
// the distance they are added to, or a mark for the repeat symbol, or for
// what the general path must take (a tree walk, a length above 16).
//
// An entry: | GENERAL | REPEAT | base: 13 | extra-bit mask: 12 | bits taken: 5 |.
inline constexpr std::uint32_t POSITION_GENERAL = 1u << 31;
inline constexpr std::uint32_t POSITION_REPEAT = 1u << 30;
inline constexpr std::uint32_t POSITION_TAKEN_MASK = 31;
inline constexpr unsigned POSITION_MASK_SHIFT = 5;
inline constexpr std::uint32_t POSITION_EXTRA_MASK = 0xFFF;
inline constexpr unsigned POSITION_BASE_SHIFT = 17;
inline constexpr std::uint32_t POSITION_BASE_MASK = 0x1FFF;
// The fields hold HEAVY2's largest values (a code of 16 bits and 12 extra
// bits; 12 extra bits; the base 4096) and do not overlap.
static_assert(WALK_BITS + 12 <= POSITION_TAKEN_MASK && POSITION_TAKEN_MASK < 1u << POSITION_MASK_SHIFT);
static_assert((POSITION_EXTRA_MASK + 1) << POSITION_MASK_SHIFT == 1u << POSITION_BASE_SHIFT);
static_assert(HEAVY2_MASK <= POSITION_BASE_MASK && (POSITION_BASE_MASK << POSITION_BASE_SHIFT) < POSITION_REPEAT);

inline void build_position_lookup(const std::uint16_t* table, unsigned position_symbols, std::uint32_t* lookup) {
    VRAX_ASSERT(position_symbols == HEAVY1_POSITION_SYMBOLS || position_symbols == HEAVY2_POSITION_SYMBOLS);
    // The entry of each position symbol for a code of no bits: symbol p >= 2
    // has p - 1 extra bits added to 2^(p - 1), and 0 and 1 are distances.
    std::uint32_t by_symbol[HEAVY_POSITION_SYMBOLS];
    for (unsigned position = 0; position + 1 < position_symbols; ++position) {
        const unsigned extra = position >= 2 ? position - 1 : 0;
        const unsigned base = position >= 2 ? 1u << extra : position;
        by_symbol[position] = base << POSITION_BASE_SHIFT | ((1u << extra) - 1) << POSITION_MASK_SHIFT | extra;
    }
    by_symbol[position_symbols - 1] = POSITION_REPEAT;
    // Codes fill runs of equal entries: each run's entry is made once.
    unsigned source = table[0];
    std::uint32_t value = 0;
    for (unsigned i = 0; i < (1u << POSITION_TABLE_BITS); ++i) {
        if (i == 0 || table[i] != source) {
            source = table[i];
            const unsigned position = entry_value(source);
            const unsigned code_length = entry_length(source);
            value = position < position_symbols && code_length <= WALK_BITS ? by_symbol[position] + code_length
                                                                            : POSITION_GENERAL;
        }
        lookup[i] = value;
    }
}

}  // namespace vrax::heavy
