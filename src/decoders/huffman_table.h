#pragma once
#include <cstdint>

#include "decoders/decoder_state.h"

namespace vrax {

inline constexpr unsigned MAX_CODE_DEPTH = 32;
inline constexpr int TABLE_ERR_DEPTH = 2;
inline constexpr int TABLE_ERR_NODES = 3;

// Builds the lookup table (2^table_bits entries) and the tree links below it
// for the canonical code given by code_lengths[0 .. symbol_count - 1].
// Returns 0, TABLE_ERR_DEPTH or TABLE_ERR_NODES.
int build_decode_table(HuffmanTrees& trees, std::uint16_t symbol_count,
                       const std::uint8_t* code_lengths, unsigned table_bits,
                       std::uint16_t* table);

}  // namespace vrax
