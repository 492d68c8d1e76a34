#pragma once
// The implementations behind rle_expand, exposed so that tests can check
// each one whatever the CPU chooses.
#include <cstddef>
#include <cstdint>

#include "common/decode_result.h"

// 64-bit x86 only: the masks of 64 bytes are 64-bit integers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VRAX_RLE_AVX512 1
#endif

namespace vrax::detail {

DecodeResult rle_expand_portable(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                                 std::uint16_t length, std::uint16_t* sum = nullptr);

#ifdef VRAX_RLE_AVX512
// Needs AVX-512F, BW and VL and BMI2, with the system saving the 512-bit
// registers: call only where cpu_features().avx512bw.
DecodeResult rle_expand_avx512(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                               std::uint16_t length, std::uint16_t* sum = nullptr);
#endif

}  // namespace vrax::detail
