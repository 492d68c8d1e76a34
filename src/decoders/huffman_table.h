#pragma once
#include <cstdint>

#include "common/result_code.h"
#include "decoders/decoder_state.h"

namespace vrax {

inline constexpr unsigned MAX_CODE_DEPTH = 32;

// With a `length_limit`, a table entry whose value (symbol or node number) is
// below it also holds code_lengths[value] above TABLE_VALUE_BITS, so that one
// load gives both; code_lengths must then hold length_limit entries.
inline constexpr unsigned TABLE_VALUE_BITS = 10;
inline constexpr std::uint16_t TABLE_VALUE_MASK = (1u << TABLE_VALUE_BITS) - 1;

// Builds the lookup table (2^table_bits entries) and the tree links below it
// for the canonical code given by code_lengths[0 .. symbol_count - 1].
// Returns RC_OK, RC_TABLE_TOO_DEEP or RC_TABLE_OUT_OF_NODES (lists that leave
// part of the code space empty; which of the two follows from the order in
// which the build meets the empty part).
ResultCode build_decode_table(HuffmanTrees& trees, std::uint16_t symbol_count,
                              const std::uint8_t* code_lengths, unsigned table_bits,
                              std::uint16_t* table, unsigned length_limit = 0);

// Sets the length part of every entry of `table` (2^table_bits entries) whose
// value is below `symbol_count` to code_lengths[value], and clears it in the
// others: what a build with lengths gives, for tables that no such build
// (or not one alone) wrote.
void add_code_lengths(std::uint16_t* table, unsigned table_bits, const std::uint8_t* code_lengths,
                      unsigned symbol_count);

}  // namespace vrax
