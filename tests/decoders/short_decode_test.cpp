// A track whose Ulength passes what its decoder produced: the bytes behind the
// decoder's last output byte are what earlier tracks left in the unpacked
// buffer, whichever way the decoder copies its matches.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"
#include "support/bit_writer.h"
#include "support/encoders.h"

namespace vrax {
namespace {

using test::BitWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t RLENGTH = 2048;
constexpr std::uint16_t ULENGTH = 4096;
constexpr unsigned LITERALS = RLENGTH - 1;
// The last item, a match of 3 from 16 bytes back, begins at byte 2047 and
// ends two bytes past Rlength, at 2050.
constexpr unsigned MATCH_LENGTH = 3;
constexpr unsigned MATCH_DISTANCE = 15;
constexpr std::size_t PRODUCED = LITERALS + MATCH_LENGTH;
constexpr std::uint8_t LEFT_BEHIND = 0xAA;  // what an earlier track left; no run-length marker

long first_difference(const Bytes& a, const Bytes& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

std::uint8_t literal_at(unsigned k) { return static_cast<std::uint8_t>(0x30 + k % 13); }

// The decoder's intermediate output.
Bytes expected_track() {
    Bytes bytes;
    for (unsigned k = 0; k < LITERALS; ++k) bytes.push_back(literal_at(k));
    for (unsigned k = 0; k < MATCH_LENGTH; ++k) bytes.push_back(bytes[bytes.size() - MATCH_DISTANCE - 1]);
    return bytes;
}

Bytes quick_track() {
    BitWriter w;
    for (unsigned k = 0; k < LITERALS; ++k) w.put(0x100 | literal_at(k), 9);
    w.put(0, 1);
    w.put(MATCH_LENGTH - 2, 2);
    w.put(MATCH_DISTANCE, 8);
    return w.bytes();
}

Bytes medium_track() {
    BitWriter w;
    for (unsigned k = 0; k < LITERALS; ++k) w.put(0x100 | literal_at(k), 9);
    w.put(0, 1);
    w.put(0, 3);  // length code of value 0: 3 bytes
    w.put(0, 3);  // distance high part 0
    w.put(MATCH_DISTANCE, 8);
    return w.bytes();
}

Bytes deep_track() {
    test::DeepEncoder e;
    e.start_track();
    for (unsigned k = 0; k < LITERALS; ++k) e.literal(literal_at(k));
    e.match(MATCH_LENGTH, MATCH_DISTANCE);
    return e.finish();
}

// Lists for 8-bit literals and one 9-bit match symbol of length 3, then the items.
Bytes heavy_track(bool second_variant) {
    test::Lengths literal(HEAVY_LITERAL_SYMBOLS, 0);
    for (unsigned s = 0; s < 254; ++s) literal[s] = 8;
    for (unsigned s = 254; s < 258; ++s) literal[s] = 9;
    test::Lengths position(second_variant ? 15 : 14, 0);
    position[4] = 1;  // distances 8 to 15
    position[second_variant ? 14 : 13] = 1;
    test::HeavyEncoder e;
    e.set_codes(literal, position);
    e.start_track(second_variant);
    test::put_literal_list(e.bits, literal);
    test::put_position_list(e.bits, position);
    for (unsigned k = 0; k < LITERALS; ++k) e.literal(literal_at(k));
    e.match(MATCH_LENGTH, MATCH_DISTANCE);
    return e.bits.bytes();
}

struct Case {
    const char* name;
    std::uint8_t Cmode;
    std::uint8_t Cflag;
    Bytes (*track)();
};

TEST(ShortDecode, BytesBehindTheLastOutputAreWhatEarlierTracksLeft) {
    const Case cases[] = {
        {"QUICK", MODE_QUICK, CFLAG_KEEP_STATE, quick_track},
        {"MEDIUM", MODE_MEDIUM, CFLAG_KEEP_STATE, medium_track},
        {"DEEP", MODE_DEEP, CFLAG_KEEP_STATE, deep_track},
        // Without a run-length pass the caller takes Ulength bytes of HEAVY output.
        {"HEAVY1", MODE_HEAVY1, CFLAG_KEEP_STATE | CFLAG_NEW_TABLES, [] { return heavy_track(false); }},
        {"HEAVY2", MODE_HEAVY2, CFLAG_KEEP_STATE | CFLAG_NEW_TABLES, [] { return heavy_track(true); }},
        {"HEAVY1 with run-length pass", MODE_HEAVY1, CFLAG_KEEP_STATE | CFLAG_NEW_TABLES | CFLAG_RUN_LENGTH,
         [] { return heavy_track(false); }},
    };
    Bytes expected = expected_track();
    expected.resize(ULENGTH, LEFT_BEHIND);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoders = std::make_unique<Decoders>();
        start_archive(*decoders);
        Bytes packed = c.track();
        ASSERT_LE(packed.size(), TRACK_BUFFER_SIZE);
        packed.resize(TRACK_BUFFER_SIZE, 0);
        Bytes unpacked(UNPACKED_BUFFER_SIZE, LEFT_BEHIND);
        ASSERT_EQ(decode_track(*decoders, packed, unpacked, RLENGTH, ULENGTH, c.Cmode, c.Cflag), VRAX_OK);
        // Nothing at all is written behind the decoder's last byte.
        expected.resize(unpacked.size(), LEFT_BEHIND);
        EXPECT_EQ(first_difference(unpacked, expected), -1);
    }
}

}  // namespace
}  // namespace vrax
