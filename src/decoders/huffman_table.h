#pragma once
#include <cstdint>

#include "common/decode_result.h"
#include "common/invariant.h"
#include "decoders/decoder_state.h"

namespace vrax {

inline constexpr unsigned MAX_CODE_DEPTH = 32;

// Without a `length_limit` the table entries are the plain values (symbol
// or node number). With one they are packed: the value above
// TABLE_LENGTH_BITS and below them, for a value below the limit,
// code_lengths[value] (0 for the others), so that one load gives both and
// the length is the number of bits to drop as it stands; code_lengths must
// then hold length_limit entries.
//
// A packed entry: | value: TABLE_VALUE_BITS | length: TABLE_LENGTH_BITS |.
inline constexpr unsigned TABLE_LENGTH_BITS = 6;
inline constexpr std::uint16_t TABLE_LENGTH_MASK = (1u << TABLE_LENGTH_BITS) - 1;
inline constexpr unsigned TABLE_VALUE_SHIFT = TABLE_LENGTH_BITS;
inline constexpr unsigned TABLE_VALUE_BITS = 16 - TABLE_LENGTH_BITS;
// Every symbol and node number, and every code length a build places, fit.
static_assert(TREE_ENTRIES <= 1u << TABLE_VALUE_BITS);
static_assert(MAX_CODE_DEPTH <= TABLE_LENGTH_MASK);

constexpr std::uint16_t packed_entry(unsigned value, unsigned length) {
    VRAX_ASSERT(value < 1u << TABLE_VALUE_BITS && length <= TABLE_LENGTH_MASK);
    return static_cast<std::uint16_t>(value << TABLE_VALUE_SHIFT | length);
}
constexpr unsigned entry_value(unsigned entry) { return entry >> TABLE_VALUE_SHIFT; }
constexpr unsigned entry_length(unsigned entry) { return entry & TABLE_LENGTH_MASK; }

// Builds the lookup table (2^table_bits entries) and the tree links below it
// for the canonical code given by code_lengths[0 .. symbol_count - 1].
// Returns VRAX_OK, DECODE_TABLE_TOO_DEEP or DECODE_TABLE_OUT_OF_NODES (lists that leave
// part of the code space empty; which of the two follows from the order in
// which the build meets the empty part).
DecodeResult build_decode_table(HuffmanTrees& trees, std::uint16_t symbol_count,
                              const std::uint8_t* code_lengths, unsigned table_bits,
                              std::uint16_t* table, unsigned length_limit = 0);

// Sets the length part of every entry of the packed `table` (2^table_bits
// entries) whose value is below `symbol_count` to code_lengths[value], and
// clears it in the others: what a build with lengths gives, for tables that
// no such build (or not one alone) wrote.
void add_code_lengths(std::uint16_t* table, unsigned table_bits, const std::uint8_t* code_lengths,
                      unsigned symbol_count);

}  // namespace vrax
