#pragma once
#include <cstddef>
#include <cstdint>

#include "common/result_code.h"
#include "decoders/decoder_state.h"

namespace vrax {

// Each decoder reads its packed input from packed[0] and never beyond
// packed[packed_size - 1] (the bit reader then delivers zero bits). It writes
// `length` bytes and at most OUTPUT_SLACK - 1 more to `output`, which must
// hold length + OUTPUT_SLACK bytes.

// Run-length expansion into exactly `length` bytes. Returns 0, or 1 when a
// run would pass `length` or the input ends before the output is complete.
int rle_expand(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
               std::uint16_t length);

int quick_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                 std::uint8_t* output, std::uint16_t length);
int medium_decode(DecoderState& state, const std::uint8_t* packed, std::size_t packed_size,
                  std::uint8_t* output, std::uint16_t length);
int deep_decode(DecoderState& state, DeepModel& model, const std::uint8_t* packed,
                std::size_t packed_size, std::uint8_t* output, std::uint16_t length);
// flags: 0x02 code-length lists follow, 0x08 the second variant.
// Returns 0, 1 (literal list unusable), 2 (position list unusable) or 3
// (a code that no table or tree can resolve: corrupt data).
int heavy_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                 std::uint8_t* output, std::uint8_t flags, std::uint16_t length);

// Decodes one track from `packed` (TRACK_BUFFER_SIZE bytes, also used as the
// output of the second pass) into `unpacked` (UNPACKED_BUFFER_SIZE bytes).
// Returns RC_OK, RC_UNPACK_ERROR or RC_UNKNOWN_MODE.
ResultCode decode_track(Decoders& decoders, std::uint8_t* packed, std::uint8_t* unpacked,
                        std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cmode,
                        std::uint8_t Cflag);

}  // namespace vrax
