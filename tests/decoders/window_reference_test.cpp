// The window decoders' fast paths against the plain decoders of the format,
// over tracks of noise, damaged coded text and coded text, with the state
// carried from track to track: the same bytes, nothing stored behind the last
// one, the same positions and windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/reference_window_decoders.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Filler put into the output before each decode. The expected bytes are padded with the same
// value, so a store behind the track's last byte shows up as a difference unless it happens to
// write 0xC3.
constexpr std::uint8_t UNTOUCHED = 0xC3;

// One window mode under test. decode and reference must agree byte for byte, while encode only has
// to yield plausible input, since its output is never compared with the plain bytes.
struct Mode {
    const char* name;
    DecodeResult (*decode)(Decoders&, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t);
    void (*reference)(test::ReferenceWindow&, const Bytes&, std::uint16_t, Bytes&);
    Bytes (*encode)(const Bytes&, std::mt19937&);
};

Bytes encode_quick(const Bytes& plain, std::mt19937& random) { return test::QuickEncoder().encode(plain, random); }
Bytes encode_medium(const Bytes& plain, std::mt19937& random) { return test::MediumEncoder().encode(plain, random); }

// Decodes 60 tracks in a row with one Decoders and one ReferenceWindow, so a wrong position or
// window byte carries over and can spoil later tracks too. All input derives from the seed and the
// round number, which lets a failing round be repeated. round % 3 picks the input: 0 is noise, 1
// is coded text with flipped bits, 2 is intact coded text.
void run_against_reference(const Mode& mode, std::uint32_t seed) {
    SCOPED_TRACE(mode.name);
    std::mt19937 random(seed);
    auto decoders = std::make_unique<Decoders>();
    start_archive(*decoders);
    test::ReferenceWindow reference;
    Bytes output(UNPACKED_BUFFER_SIZE);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Bytes packed;
        const int kind = round % 3;
        if (kind == 0) {
            packed = test::sample_bytes(TRACK_BUFFER_SIZE, seed + round);
        } else {
            // The plain text has at least one byte, and the flips below take a remainder by
            // packed.size(), which must not be zero.
            packed = mode.encode(test::sample_bytes(1 + random() % 20000, seed + round, true), random);
            for (int flip = 0; kind == 1 && flip < 10; ++flip)
                packed[random() % packed.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            packed.resize(TRACK_BUFFER_SIZE, 0);
        }
        // Rounds 0, 7, 14 and so on ask for 0 to 39 bytes, the others for up to 32000. The length
        // is drawn independently of the coded text, so a track may stop in the middle of it or run
        // on into the zero padding.
        const auto length = static_cast<std::uint16_t>(round % 7 == 0 ? random() % 40 : random() % 32001);
        std::fill(output.begin(), output.end(), UNTOUCHED);
        // Noise and damaged tracks must return VRAX_OK as well: damage changes the bytes that come
        // out, not the result code.
        ASSERT_EQ(mode.decode(*decoders, packed.data(), packed.size(), output.data(), length), VRAX_OK);
        Bytes expected;
        mode.reference(reference, packed, length, expected);
        expected.resize(output.size(), UNTOUCHED);
        ASSERT_TRUE(std::equal(output.begin(), output.end(), expected.begin()))
            << "first difference at " << std::mismatch(output.begin(), output.end(), expected.begin()).first - output.begin();
        ASSERT_EQ(decoders->state.quick_pos, reference.quick_pos);
        ASSERT_EQ(decoders->state.medium_pos, reference.medium_pos);
        // The whole window is compared each round, so a wrong byte is caught in the round that
        // stored it and not only when a later match copies it.
        ASSERT_TRUE(std::equal(reference.history.begin(), reference.history.end(), settled_history(*decoders).begin()));
        // Resets come after rounds 4, 9, 14 and so on, thus after each kind of input in turn. The
        // reference copies the reset by hand: fresh positions, the old history, then zeros over
        // its first HISTORY_CLEAR_SIZE bytes, so the tail survives on both sides.
        if (round % 5 == 4) {
            reset_decoders(*decoders);
            reference = test::ReferenceWindow{reference.history};
            std::fill_n(reference.history.begin(), HISTORY_CLEAR_SIZE, 0);
        }
    }
}

TEST(WindowReference, QuickMatchesThePlainDecoder) {
    run_against_reference({"QUICK", quick_decode, test::reference_quick, encode_quick}, 70);
}

TEST(WindowReference, MediumMatchesThePlainDecoder) {
    run_against_reference({"MEDIUM", medium_decode, test::reference_medium, encode_medium}, 80);
}

// A match near a track's start that begins in the bytes before the track
// and runs on into the track's own first bytes.
TEST(WindowReference, MatchFromBeforeTheTrackIntoIt) {
    for (bool medium : {false, true}) {
        SCOPED_TRACE(medium ? "MEDIUM" : "QUICK");
        auto decoders = std::make_unique<Decoders>();
        start_archive(*decoders);
        test::ReferenceWindow reference;
        // Both windows get the same pattern, in which neighbouring bytes differ, so a copy from
        // one place too early or too late gives other bytes.
        for (unsigned i = 0; i < 16384; ++i) settled_history(*decoders)[i] = reference.history[i] = static_cast<std::uint8_t>(i * 7);
        test::BitWriter w;
        // With p as the window byte just before the track, the six bytes are 41 p 41 p 41 p: the
        // match takes p from the old window, then the literal, and from its third byte on repeats
        // what it has itself written. A copy that fetches all five source bytes before storing
        // would get this wrong.
        w.put(0x100 | 0x41, 9);  // a literal, then a match 2 bytes back
        if (medium) {
            w.put(0, 1);
            w.put(0b0011, 4);  // 5 bytes
            w.put(0, 3);
            w.put(1, 8);
        } else {
            w.put(0, 1);
            w.put(3, 2);  // 5 bytes
            w.put(1, 8);
        }
        const Bytes packed = w.buffer();
        Bytes output(UNPACKED_BUFFER_SIZE, UNTOUCHED);
        const DecodeResult rc = medium ? medium_decode(*decoders, packed.data(), packed.size(), output.data(), 6)
                                     : quick_decode(*decoders, packed.data(), packed.size(), output.data(), 6);
        ASSERT_EQ(rc, VRAX_OK);
        Bytes expected;
        (medium ? test::reference_medium : test::reference_quick)(reference, packed, 6, expected);
        EXPECT_EQ(Bytes(output.begin(), output.begin() + 6), expected);
    }
}

}  // namespace
}  // namespace vrax
