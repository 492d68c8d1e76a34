/*
 * Checks medium_decode on hand-made bit strings, on the output of an encoder that keeps a window
 * of its own, and on damaged data; the lookup tables for the position codes are checked by
 * themselves. Medium binds the shared window fixture to the decoder by overriding run(). The
 * window and the write position carry over from one decode to the next, so the tests compare both
 * along with the output. From the start state, writing begins at slot 16318.
 */
#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/position_code.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/window_decoder_test.h"

namespace vrax {
namespace {

using test::BitWriter;
using test::CODE_RANGES;
using test::CodeRange;
using test::put_position_code;
using test::Bytes;
using test::MediumEncoder;

constexpr unsigned WINDOW = 16384;
constexpr unsigned MASK = WINDOW - 1;




// A code sits at the top of the 8-bit index and the bits below it belong to whatever follows, so
// each filling of those low bits must give the same value and length. The 5-bit code 01011, for
// instance, has 8 - 5 = 3 spare bits, so indices 0x58 to 0x5F all hold value 5.
TEST(PositionTables, EveryLookAheadBeginsWithOneCode) {
    for (const CodeRange& r : CODE_RANGES) {
        for (unsigned v = r.first_value; v <= r.last_value; ++v) {
            const unsigned code = r.first_code + v - r.first_value;
            for (unsigned rest = 0; rest < (1u << (8 - r.bits)); ++rest) {
                const unsigned i = code << (8 - r.bits) | rest;
                ASSERT_EQ(pos_high_table[i], v) << i;
                ASSERT_EQ(pos_bits_table[i], r.bits) << i;
            }
        }
    }
}

TEST(PositionTables, NamedEntries) {
    struct Entry {
        unsigned index, value, bits;
    };
    // 0x8F and 0x90 straddle a change of code length: 0x8F is the last index of a 5-bit code, 0x90
    // the first of a 6-bit one.
    const Entry entries[] = {{0x00, 0, 3}, {0x1F, 0, 3}, {0x20, 1, 4},  {0x58, 5, 5},
                             {0x8F, 11, 5}, {0x90, 12, 6}, {0xF0, 48, 8}, {0xFF, 63, 8}};
    for (const Entry& e : entries) {
        EXPECT_EQ(pos_high_table[e.index], e.value) << e.index;
        EXPECT_EQ(pos_bits_table[e.index], e.bits) << e.index;
    }
}

class Medium : public test::WindowDecoderTest<WINDOW> {
protected:
    DecodeResult run(std::uint16_t length) override { return medium_decode(*decoders, packed.data(), packed.size(), output.data(), length); }
};

TEST_F(Medium, WorkedItems) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, Bytes>> history;  // index, bytes
        Bytes packed;
        std::uint16_t length;
        Bytes expected;
        // The bytes produced plus 66, counted from 16318 and wrapped: 11 bytes give 16395 AND
        // 16383 = 11. An empty track still moves on by 66, to 0.
        std::uint16_t end_pos;
    };
    const Case cases[] = {
        {"three literals and an overlapping match of 8", {}, {0xB0, 0xD8, 0xAC, 0x65, 0x80, 0x20}, 11,
         {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62}, 11},
        {"distance 300 into the window", {{16017, {0x57, 0x58, 0x59, 0x5A}}}, {0x11, 0x16, 0x00}, 4,
         {0x57, 0x58, 0x59, 0x5A}, 4},
        {"length 0 decodes nothing", {}, {0x00, 0x00}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected positions count from the start state, so it must be restored for each case,
        // and before the case's own history bytes are stored.
        SetUp();
        for (const auto& [index, bytes] : c.history) std::copy(bytes.begin(), bytes.end(), history().begin() + index);
        EXPECT_EQ(decode(c.packed, c.length, c.expected.size()), c.expected);
        EXPECT_EQ(state.medium_pos, c.end_pos);
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(history()[(16318 + k) & MASK], c.expected[k]) << k;
    }
}

// The length only decides whether another item is begun; a match already begun is copied whole.
// Here one byte is asked for and 66 are produced, filling slots 16318 to 16383, the last of the
// window.
TEST_F(Medium, LongestMatchRunsPastLength) {
    history()[16317] = 0x33;
    BitWriter w;
    w.put(0, 1);
    w.put(0xFF, 8);           // value 63: 66 bytes
    put_position_code(w, 0);  // d = 0
    w.put(0, 8);
    EXPECT_EQ(decode(w.bytes(), 1, 66), Bytes(66, 0x33));
    EXPECT_EQ(state.medium_pos, (16318 + 66 + 66) & MASK);
    for (unsigned k = 0; k < 66; ++k) EXPECT_EQ(history()[(16318 + k) & MASK], 0x33) << k;
}

TEST_F(Medium, Distance16383ReadsTheIndexAboutToBeWritten) {
    // Multiplying by 7 alone would repeat every 256 slots; adding i >> 8 makes a source that is
    // wrong by one page show up too.
    for (unsigned i = 0; i < WINDOW; ++i) history()[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    const Bytes before = window();
    BitWriter w;
    w.put(0, 1);
    put_position_code(w, 2);  // 5 bytes
    // High part 63 and low byte 0xFF make 16383, so the source lies 16384 back, which is slot
    // 16318 again. Each byte is copied onto itself, and a decoder that wrote before it read would
    // spoil the result.
    put_position_code(w, 63);
    w.put(0xFF, 8);
    EXPECT_EQ(decode(w.bytes(), 5, 5), Bytes(before.begin() + 16318, before.begin() + 16323));
    EXPECT_EQ(window(), before);
}


// Matches reach into earlier tracks, across the end of the window and into
// the window tail that a reset keeps.
TEST_F(Medium, TracksOfCodedTextDecodeBack) {
    std::mt19937 random(21);
    MediumEncoder encoder;
    struct Track {
        std::size_t size;
        bool reset_after;
    };
    const Track tracks[] = {{5000, false}, {32000, false}, {2, false}, {20000, true}, {12000, false}, {66, true}, {900, false}};
    std::uint32_t seed = 40;
    for (const Track& track : tracks) {
        SCOPED_TRACE(track.size);
        const Bytes plain = test::sample_bytes(track.size, seed++, true);
        const Bytes coded = encoder.encode(plain, random);
        ASSERT_LE(coded.size(), TRACK_BUFFER_SIZE);
        ASSERT_EQ(decode(coded, static_cast<std::uint16_t>(plain.size()), plain.size()), plain);
        EXPECT_EQ(state.medium_pos, encoder.pos());
        // Later tracks copy from this window, so a mismatch stops the test here instead of showing
        // up as wrong output further on.
        ASSERT_EQ(window(), encoder.window());
        if (track.reset_after) {
            // Both sides must reset at the same point, or the encoder would code matches against
            // bytes the decoder no longer holds.
            reset_decoders(*decoders);
            encoder.reset();
        }
    }
}

TEST_F(Medium, DamagedInputStaysInsideTheBuffers) {
    std::mt19937 random(8);
    MediumEncoder encoder;
    const Bytes coded = encoder.encode(test::sample_bytes(32000, 9, true), random);
    for (int round = 0; round < 8; ++round) {
        load_damaged(coded, round, random, 200);
        EXPECT_EQ(run(32000), 0);
        // The position is kept for the next track as a window index, so it must be wrapped
        // whatever the damaged items produced.
        EXPECT_LT(state.medium_pos, WINDOW);
    }
}

}  // namespace
}  // namespace vrax
