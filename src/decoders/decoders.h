#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/decode_result.h"
#include "decoders/decoder_state.h"

namespace vrax {

// Each decoder reads its packed input from packed[0] and never beyond
// packed[packed_size - 1] (the bit reader then delivers zero bits). The
// window decoders write at least `length` bytes to `output`, which must hold
// length + OUTPUT_SLACK bytes: a track's last match may run past `length`
// (HEAVY's by up to 255 bytes). Nothing behind the last byte a decoder
// produces is written, so those bytes keep what earlier tracks left there.

// Run-length expansion into exactly `length` bytes. Returns VRAX_OK, or
// VRAX_UNPACK_ERROR when a run would pass `length` or the input ends before the
// output is complete. With `sum`, a success also gives the sum16 of the
// `length` bytes produced.
DecodeResult rle_expand(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                      std::uint16_t length, std::uint16_t* sum = nullptr);

// QUICK, MEDIUM and DEEP cannot tell damaged data: every bit sequence
// decodes, and they always return VRAX_OK.
DecodeResult quick_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint16_t length);
DecodeResult medium_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                         std::uint8_t* output, std::uint16_t length);
DecodeResult deep_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                       std::uint8_t* output, std::uint16_t length);
// flags: CFLAG_NEW_TABLES, code-length lists follow; HEAVY_SECOND_VARIANT.
// Returns VRAX_OK, DECODE_BAD_LITERAL_LIST, DECODE_BAD_POSITION_LIST or DECODE_CORRUPT_CODE
// (a code that no table or tree can resolve: damaged data).
DecodeResult heavy_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint8_t flags, std::uint16_t length);

// Decodes one track from `packed` (its packed data from the first byte; also
// the output of the run-length pass) into the first Ulength bytes of
// `unpacked`. Reads stay inside `packed` and inside the first
// TRACK_BUFFER_SIZE bytes of `unpacked`. Returns VRAX_OK, VRAX_UNPACK_ERROR,
// VRAX_UNKNOWN_MODE, or DECODE_BUFFER_TOO_SMALL when `packed` cannot hold Ulength
// bytes or `unpacked` cannot hold what the mode writes (Ulength, and for the
// window modes Rlength + OUTPUT_SLACK); nothing is written then. With `sum`,
// a track that decodes also gets the sum16 of its Ulength bytes there,
// taken in the pass that copies them into `unpacked` where there is one.
// With `where`, a track that decodes may instead be left where its last pass
// wrote it (in `packed` for NOCOMP and after a run-length pass, which saves
// copying it back); *where then points at its Ulength bytes.
DecodeResult decode_track(Decoders& decoders, std::span<std::uint8_t> packed, std::span<std::uint8_t> unpacked,
                        std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cmode, std::uint8_t Cflag,
                        std::uint16_t* sum = nullptr, const std::uint8_t** where = nullptr);

}  // namespace vrax
