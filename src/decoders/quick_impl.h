#pragma once
// The builds of quick_decode's loops, exposed so that tests can check each
// one whatever the CPU chooses.
#include <cstddef>
#include <cstdint>

#include "common/decode_result.h"
#include "decoders/decoder_state.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VRAX_QUICK_WIDE 1
#endif

namespace vrax::detail {

DecodeResult quick_decode_portable(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                                   std::uint8_t* output, std::uint16_t length);

#ifdef VRAX_QUICK_WIDE
// Built for BMI2: the same loops with its shifts; call only where
// cpu_features().bmi2.
DecodeResult quick_decode_bmi2(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                               std::uint8_t* output, std::uint16_t length);
// Built for BMI1, BMI2 and LZCNT, the items taken in steps of a literal run
// and a match (literals gathered by PEXT); call only where
// cpu_features().fast_pext, which is false where PEXT is slow (AMD before
// family 19h).
DecodeResult quick_decode_pext(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                               std::uint8_t* output, std::uint16_t length);
#endif

}  // namespace vrax::detail
