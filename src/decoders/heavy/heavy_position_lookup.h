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
// the bits the code and its extra bits take and what those bits, read as one
// number, are added to for the distance; or a mark for the repeat symbol, or
// for what the general path must take (a tree walk, a code longer than the
// table's index, a code that takes no bits at all).
//
// An entry: | addend: 32 | GENERAL | REPEAT | 25 clear | bits taken: 5 |,
// the bits taken lowest, so that they shift the bit buffer as they stand.
// The bits taken are the code (c bits, whose value k the entry's index
// gives) and its e extra bits, so the number they read is k * 2^e + extra,
// and the addend is the distance less k * 2^e, modulo 2^32: one shift and
// one add give the distance.
inline constexpr std::uint64_t POSITION_GENERAL = std::uint64_t{1} << 31;
inline constexpr std::uint64_t POSITION_REPEAT = std::uint64_t{1} << 30;
inline constexpr unsigned POSITION_TAKEN_MASK = 31;
inline constexpr unsigned POSITION_ADDEND_SHIFT = 32;
// A code of up to the table's index and 12 extra bits fit the field.
static_assert(POSITION_TABLE_BITS + 12 <= POSITION_TAKEN_MASK);

// The entry of `position` with the code `code` of `code_length` bits.
constexpr std::uint64_t position_lookup_entry(unsigned position, unsigned code_length, unsigned code,
                                              unsigned position_symbols) {
    if (position >= position_symbols || code_length > POSITION_TABLE_BITS) return POSITION_GENERAL;
    if (position == position_symbols - 1) return POSITION_REPEAT | code_length;
    // Symbol p >= 2 has p - 1 extra bits added to 2^(p - 1); 0 and 1 are distances.
    const unsigned extra = position >= 2 ? position - 1 : 0;
    const unsigned base = position >= 2 ? 1u << extra : position;
    const unsigned taken = code_length + extra;
    if (taken == 0) return POSITION_GENERAL;
    const std::uint32_t addend = base - (code << extra);
    return std::uint64_t{addend} << POSITION_ADDEND_SHIFT | taken;
}

// From any position table, entry by entry: what was left by earlier tracks,
// by failed builds or by a list of one value decodes as the table says.
inline void build_position_lookup(const std::uint16_t* table, unsigned position_symbols, std::uint64_t* lookup) {
    VRAX_ASSERT(position_symbols == HEAVY1_POSITION_SYMBOLS || position_symbols == HEAVY2_POSITION_SYMBOLS);
    for (unsigned i = 0; i < (1u << POSITION_TABLE_BITS); ++i) {
        const unsigned code_length = entry_length(table[i]);
        // The code is the index's first code_length bits.
        const unsigned code = code_length <= POSITION_TABLE_BITS ? i >> (POSITION_TABLE_BITS - code_length) : 0;
        lookup[i] = position_lookup_entry(entry_value(table[i]), code_length, code, position_symbols);
    }
}

// The same for the table a successful build made from `lengths`: the codes
// of up to POSITION_TABLE_BITS bits fill runs in canonical order (shorter
// codes first, equal lengths by symbol), longer ones lie below tree nodes,
// and codes past a full code space are never handed out.
inline void build_position_lookup_from_lengths(const std::uint8_t* lengths, unsigned position_symbols,
                                               std::uint64_t* lookup) {
    VRAX_ASSERT(position_symbols == HEAVY1_POSITION_SYMBOLS || position_symbols == HEAVY2_POSITION_SYMBOLS);
    constexpr unsigned size = 1u << POSITION_TABLE_BITS;
    // Where each length's first code starts, in entries.
    unsigned count[POSITION_TABLE_BITS + 1] = {};
    for (unsigned position = 0; position < position_symbols; ++position)
        if (lengths[position] >= 1 && lengths[position] <= POSITION_TABLE_BITS) ++count[lengths[position]];
    unsigned start[POSITION_TABLE_BITS + 1];
    unsigned end = 0;
    for (unsigned length = 1; length <= POSITION_TABLE_BITS; ++length) {
        start[length] = end;
        end += count[length] << (POSITION_TABLE_BITS - length);
    }
    for (unsigned position = 0; position < position_symbols; ++position) {
        const unsigned length = lengths[position];
        if (length < 1 || length > POSITION_TABLE_BITS) continue;
        const unsigned pos = start[length];
        const unsigned run = 1u << (POSITION_TABLE_BITS - length);
        start[length] += run;
        if (pos >= size) continue;
        const std::uint64_t entry = position_lookup_entry(position, length, pos / run, position_symbols);
        for (unsigned k = 0; k < run; ++k) lookup[pos + k] = entry;
    }
    for (unsigned pos = end; pos < size; ++pos) lookup[pos] = POSITION_GENERAL;
}

}  // namespace vrax::heavy
