#pragma once
// The two builds of medium_decode's loops, exposed so that tests can check
// each one whatever the CPU chooses.
#include <cstddef>
#include <cstdint>

#include "common/decode_result.h"
#include "decoders/decoder_state.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VRAX_MEDIUM_BMI2 1
#endif

namespace vrax::detail {

DecodeResult medium_decode_portable(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                                    std::uint8_t* output, std::uint16_t length);

#ifdef VRAX_MEDIUM_BMI2
// Built for BMI1, BMI2 and LZCNT, literal runs gathered by PEXT; call only
// where cpu_features().fast_pext, which is false where PEXT is slow
// (AMD before family 19h).
DecodeResult medium_decode_bmi2(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                                std::uint8_t* output, std::uint16_t length);
#endif

}  // namespace vrax::detail
