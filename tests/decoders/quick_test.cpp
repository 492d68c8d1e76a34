/*
 * Checks quick_decode on small hand-made tracks, on coded text from an encoder that follows the
 * same window, and on damaged data. Quick ties the shared window fixture to the decoder through
 * run(). The 256-byte window and the write position persist between calls, so the order of decodes
 * within a test matters. Writing starts at slot 251, and each track moves the position on by the
 * bytes it produced plus 5, modulo 256.
 */
#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/window_decoder_test.h"

namespace vrax {
namespace {

using test::BitWriter;
using test::Bytes;
using test::QuickEncoder;

constexpr unsigned WINDOW = 256;


class Quick : public test::WindowDecoderTest<WINDOW> {
protected:
    DecodeResult run(std::uint16_t length) override { return quick_decode(*decoders, packed.data(), packed.size(), output.data(), length); }
};

TEST_F(Quick, ItemsFromTheStartState) {
    struct Case {
        const char* name;
        Bytes packed;
        std::uint16_t length;
        Bytes expected;  // everything produced, including bytes past length
        std::uint16_t end_pos;
    };
    // In the first case the bits after two 9-bit literals are 0, 10, 00000001: a match of 2 + 2 =
    // 4 bytes from 1 + 1 = 2 back, which repeats the pair 0x41 0x42 twice.
    const Case cases[] = {
        {"two literals and an overlapping match", {0xA0, 0xD0, 0x90, 0x08}, 6,
         {0x41, 0x42, 0x41, 0x42, 0x41, 0x42}, 6},
        {"distance 0 repeats the byte just stored", {0x00, 0x00}, 2, {0x00, 0x00}, 2},
        {"a match is copied whole past length", {0x60, 0x00}, 1, {0, 0, 0, 0, 0}, 5},
        {"length 0 decodes nothing", {0xFF, 0xFF}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The second and third cases open with a match from slot 250, before anything is written,
        // so their expected zeros depend on a cleared window.
        std::fill(history().begin(), history().end(), 0);
        EXPECT_EQ(decode(c.packed, c.length, c.expected.size()), c.expected);
        EXPECT_EQ(state.quick_pos, c.end_pos);
    }
}

// Six bytes from slot 251 wrap round: five fill 251 to 255 and the sixth lands in slot 0. The next
// track then starts at (251 + 6 + 5) AND 0xFF = 6.
TEST_F(Quick, SecondTrackCopiesFromTheFirst) {
    decode({0xA0, 0xD0, 0x90, 0x08}, 6, 6);
    const Bytes first = {0x41, 0x42, 0x41, 0x42, 0x41, 0x42};
    EXPECT_EQ(Bytes(history().begin() + 251, history().begin() + 256), Bytes(first.begin(), first.begin() + 5));
    EXPECT_EQ(history()[0], 0x42);
    ASSERT_EQ(state.quick_pos, 6);

    // k = 1, d = 8: the source starts at (6 - 8 - 1) AND 0xFF = 253.
    EXPECT_EQ(decode({0x21, 0x00}, 3, 3), (Bytes{0x41, 0x42, 0x41}));
    EXPECT_EQ(Bytes(history().begin() + 6, history().begin() + 9), (Bytes{0x41, 0x42, 0x41}));
    EXPECT_EQ(state.quick_pos, 14);
}

TEST_F(Quick, Distance255ReadsTheIndexAboutToBeWritten) {
    // XOR with a constant gives each of the 256 slots a different value, so a copy from any wrong
    // slot is noticed.
    for (unsigned i = 0; i < WINDOW; ++i) history()[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const Bytes before = window();
    BitWriter w;
    w.put(0, 1);
    w.put(3, 2);  // 5 bytes
    w.put(255, 8);
    // The copy starts at 251 itself and leaves the window as it was.
    EXPECT_EQ(decode(w.bytes(), 5, 5), (Bytes{before[251], before[252], before[253], before[254], before[255]}));
    EXPECT_EQ(window(), before);
    EXPECT_EQ(state.quick_pos, 5);
}


TEST_F(Quick, TracksOfCodedTextDecodeBack) {
    std::mt19937 random(11);
    QuickEncoder encoder;
    struct Track {
        std::size_t size;
        bool reset_after;
    };
    // The 32000-byte track goes round the window 125 times, while the one-byte track leaves almost
    // all of it to earlier data.
    const Track tracks[] = {{3000, false}, {1, false}, {32000, false}, {700, true}, {255, false}, {9000, false}};
    std::uint32_t seed = 1;
    for (const Track& track : tracks) {
        SCOPED_TRACE(track.size);
        const Bytes plain = test::sample_bytes(track.size, seed++, true);
        const Bytes coded = encoder.encode(plain, random);
        ASSERT_LE(coded.size(), TRACK_BUFFER_SIZE);
        ASSERT_EQ(decode(coded, static_cast<std::uint16_t>(plain.size()), plain.size()), plain);
        EXPECT_EQ(state.quick_pos, encoder.pos());
        EXPECT_EQ(window(), encoder.window());
        if (track.reset_after) {
            // The encoder is reset along with the decoder so that the matches it codes next still
            // refer to the bytes the decoder holds.
            reset_decoders(*decoders);
            encoder.reset();
        }
    }
}

TEST_F(Quick, DamagedInputStaysInsideTheBuffers) {
    std::mt19937 random(3);
    QuickEncoder encoder;
    const Bytes coded = encoder.encode(test::sample_bytes(26000, 4, true), random);
    for (int round = 0; round < 8; ++round) {
        load_damaged(coded, round, random, 100);
        // Success is expected even for damaged data, since any bits form a valid item: a flag,
        // then either a literal byte or a 2-bit count and an 8-bit distance.
        EXPECT_EQ(run(32000), 0);
        EXPECT_LT(state.quick_pos, WINDOW);
    }
}

}  // namespace
}  // namespace vrax
