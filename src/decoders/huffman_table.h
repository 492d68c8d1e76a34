#pragma once
#include <cstdint>

#include "common/result_code.h"
#include "decoders/decoder_state.h"

namespace vrax {

inline constexpr unsigned MAX_CODE_DEPTH = 32;

// Builds the lookup table (2^table_bits entries) and the tree links below it
// for the canonical code given by code_lengths[0 .. symbol_count - 1].
// Returns RC_OK, RC_TABLE_TOO_DEEP or RC_TABLE_OUT_OF_NODES (lists that leave
// part of the code space empty; which of the two follows from the order in
// which the build meets the empty part).
ResultCode build_decode_table(HuffmanTrees& trees, std::uint16_t symbol_count,
                       const std::uint8_t* code_lengths, unsigned table_bits,
                       std::uint16_t* table);

}  // namespace vrax
