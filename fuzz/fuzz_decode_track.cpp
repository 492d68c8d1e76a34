// One track through decode_track with the decoder state of all earlier
// inputs, as the tracks of a run would meet it.
//
// Input: byte 0 = Cmode in bits 0-2 (7 is no mode); bit 3 set: the packed
// data is repeated to fill the 32000-byte packed buffer, else zero-padded;
// bits 5-6: the track is decoded that many times more (with Cflag 0x01 the
// state keeps growing, as over the tracks of a long archive); bit 7 set:
// reset the decoders first. Byte 1 = Cflag; bytes 2-3 and 4-5 = Rlength and
// Ulength, big-endian, taken modulo 32001; the rest is the packed data.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/types.h"
#include "decoders/decoders.h"

using namespace vrax;

namespace {

constexpr std::size_t CONTROL_SIZE = 6;

Decoders* decoders;
std::uint8_t* packed;
std::uint8_t* unpacked;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Exact sizes, so that the sanitizer sees any access past the buffers.
    packed = static_cast<std::uint8_t*>(std::malloc(TRACK_BUFFER_SIZE));
    unpacked = static_cast<std::uint8_t*>(std::calloc(UNPACKED_BUFFER_SIZE, 1));
    decoders = new Decoders;
    decoders->state.history = static_cast<std::uint8_t*>(std::calloc(TRACK_BUFFER_SIZE, 1));
    reset_decoders(decoders->state);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < CONTROL_SIZE) return 0;
    const std::uint8_t Cmode = data[0] & 0x07;
    const std::uint8_t Cflag = data[1];
    const auto Rlength = static_cast<std::uint16_t>((data[2] << 8 | data[3]) % (TRACK_BUFFER_SIZE + 1));
    const auto Ulength = static_cast<std::uint16_t>((data[4] << 8 | data[5]) % (TRACK_BUFFER_SIZE + 1));
    if ((data[0] & 0x80) != 0) reset_decoders(decoders->state);

    const std::uint8_t* body = data + CONTROL_SIZE;
    const std::size_t n = size - CONTROL_SIZE < TRACK_BUFFER_SIZE ? size - CONTROL_SIZE : TRACK_BUFFER_SIZE;
    const bool repeat_data = (data[0] & 0x08) != 0 && n > 0;
    const int rounds = 1 + ((data[0] >> 5) & 0x03);
    for (int round = 0; round < rounds; ++round) {
        // The second pass of a decoder writes into the packed buffer; every
        // round starts from the input again.
        if (repeat_data) {
            for (std::size_t at = 0; at < TRACK_BUFFER_SIZE; at += n)
                std::memcpy(packed + at, body, at + n <= TRACK_BUFFER_SIZE ? n : TRACK_BUFFER_SIZE - at);
        } else {
            std::memcpy(packed, body, n);
            std::memset(packed + n, 0, TRACK_BUFFER_SIZE - n);
        }
        if (decode_track(*decoders, packed, unpacked, Rlength, Ulength, Cmode, Cflag) != RC_OK) break;
    }
    return 0;
}
