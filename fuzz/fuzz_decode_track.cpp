// Tracks through decode_track with the decoder state of all earlier tracks
// and inputs, as the tracks of a run would meet it: positions, history, the
// DEEP model and the HEAVY tables and trees carry on from one to the next.
//
// Input: up to eight tracks in a row, each
//   byte 0   Cmode in bits 0-2 (7 is no mode); bit 3 set: the packed data is
//            repeated to fill the 32000-byte packed buffer, else zero-padded;
//            bit 7 set: reset the decoders first
//   byte 1   Cflag
//   bytes 2-3 and 4-5  Rlength and Ulength, big-endian, taken modulo 32001
//   bytes 6-7  n, big-endian: the next n bytes (or what is left) are the
//            packed data.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/types.h"
#include "decoders/decoders.h"

using namespace vrax;

namespace {

constexpr std::size_t CONTROL_SIZE = 8;
constexpr int MAX_TRACKS = 8;

Decoders* decoders;
std::uint8_t* packed;
std::uint8_t* unpacked;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Exact sizes, so that the sanitizer sees any access past the buffers.
    packed = static_cast<std::uint8_t*>(std::malloc(TRACK_BUFFER_SIZE));
    unpacked = static_cast<std::uint8_t*>(std::calloc(UNPACKED_BUFFER_SIZE, 1));
    decoders = new Decoders;
    start_archive(*decoders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int track = 0; track < MAX_TRACKS && size >= CONTROL_SIZE; ++track) {
        const std::uint8_t Cmode = data[0] & 0x07;
        const std::uint8_t Cflag = data[1];
        const auto Rlength = static_cast<std::uint16_t>(be16(data + 2) % (TRACK_BUFFER_SIZE + 1));
        const auto Ulength = static_cast<std::uint16_t>(be16(data + 4) % (TRACK_BUFFER_SIZE + 1));
        if ((data[0] & 0x80) != 0) reset_decoders(*decoders);
        const bool repeat_data = (data[0] & 0x08) != 0;

        const std::size_t left = size - CONTROL_SIZE;
        std::size_t n = be16(data + 6) < left ? be16(data + 6) : left;
        const std::uint8_t* body = data + CONTROL_SIZE;
        data += CONTROL_SIZE + n;
        size -= CONTROL_SIZE + n;
        if (n > TRACK_BUFFER_SIZE) n = TRACK_BUFFER_SIZE;

        if (repeat_data && n > 0) {
            for (std::size_t at = 0; at < TRACK_BUFFER_SIZE; at += n)
                std::memcpy(packed + at, body, at + n <= TRACK_BUFFER_SIZE ? n : TRACK_BUFFER_SIZE - at);
        } else {
            std::memcpy(packed, body, n);
            std::memset(packed + n, 0, TRACK_BUFFER_SIZE - n);
        }
        const DecodeResult rc = decode_track(*decoders, {packed, TRACK_BUFFER_SIZE}, {unpacked, UNPACKED_BUFFER_SIZE}, Rlength, Ulength, Cmode, Cflag);
        if (rc != VRAX_OK && rc != VRAX_UNPACK_ERROR && rc != VRAX_UNKNOWN_MODE) std::abort();
    }
    return 0;
}
