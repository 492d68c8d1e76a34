// What the window decoders leave for the next track: positions, window
// bytes shared between the modes, and the window tail that a reset keeps.
#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t QUICK = 2;
constexpr std::uint8_t MEDIUM = 3;
constexpr std::uint8_t DEEP = 4;
constexpr std::uint8_t CARRY = 0x01;

// A MEDIUM track of literals only: a 1 bit, then the byte.
Bytes medium_literals(const Bytes& values) {
    Bytes packed((values.size() * 9 + 7) / 8, 0);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const unsigned item = 0x100 | values[k];
        for (unsigned b = 0; b < 9; ++b)
            if ((item >> (8 - b)) & 1) packed[(k * 9 + b) / 8] |= static_cast<std::uint8_t>(0x80 >> ((k * 9 + b) % 8));
    }
    return packed;
}

Bytes counting(std::uint8_t first, std::size_t n) {
    Bytes bytes;
    for (std::size_t k = 0; k < n; ++k) bytes.push_back(static_cast<std::uint8_t>(first + k));
    return bytes;
}

class WindowCarry : public ::testing::Test {
protected:
    void SetUp() override { start_archive(*decoders); }
    // One track through decode_track; its bytes hold no run-length marker,
    // so Rlength and Ulength are the same.
    Bytes track(std::uint8_t mode, std::uint8_t cflag, const Bytes& data, std::uint16_t length) {
        std::fill(packed.begin(), packed.end(), 0);
        std::copy(data.begin(), data.end(), packed.begin());
        EXPECT_EQ(decode_track(*decoders, packed, unpacked, length, length, mode, cflag), VRAX_OK);
        return Bytes(unpacked.begin(), unpacked.begin() + length);
    }

    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    // The history as the decoders find it.
    std::array<std::uint8_t, HISTORY_SIZE>& history() const { return settled_history(*decoders); }
    Bytes packed = Bytes(TRACK_BUFFER_SIZE, 0);
    Bytes unpacked = Bytes(UNPACKED_BUFFER_SIZE, 0);
};

TEST_F(WindowCarry, SecondQuickTrackStartsWhereTheFirstLeft) {
    struct Case {
        std::uint8_t first_cflag;
        Bytes second;  // match k = 1, d = 8
        std::uint16_t end_pos;
    };
    const Case cases[] = {
        {CARRY, {0x41, 0x42, 0x41}, 14},  // from 6, copying 253 to 255
        {0x00, {0x00, 0x00, 0x00}, 3},    // from 251 in a cleared window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.first_cflag));
        SetUp();
        EXPECT_EQ(track(QUICK, c.first_cflag, {0xA0, 0xD0, 0x90, 0x08}, 6), (Bytes{0x41, 0x42, 0x41, 0x42, 0x41, 0x42}));
        EXPECT_EQ(decoders->state.quick_pos, c.first_cflag == CARRY ? 6 : 251);
        EXPECT_EQ(track(QUICK, CARRY, {0x21, 0x00}, 3), c.second);
        EXPECT_EQ(decoders->state.quick_pos, c.end_pos);
    }
}

TEST_F(WindowCarry, DeepFindsWhatMediumLeft) {
    // 66 MEDIUM literals at 16318 to 16383.
    const Bytes literals = counting(0x20, 66);
    EXPECT_EQ(track(MEDIUM, CARRY, medium_literals(literals), 66), literals);
    // DEEP, still at its start 16324 with the initial model: a match of 3
    // (symbol 256, code 140) with d = 5 reaches back to 16318.
    EXPECT_EQ(track(DEEP, CARRY, {0x8C, 0x00, 0xA0}, 3), (Bytes{0x20, 0x21, 0x22}));
    EXPECT_EQ(decoders->state.deep_pos, (16324 + 3 + 60) & 0x3FFF);
}

TEST_F(WindowCarry, ResetKeepsTheWindowTail) {
    const Bytes literals = counting(0xA0, 66);
    track(MEDIUM, 0x00, medium_literals(literals), 66);
    for (unsigned i = 16318; i < HISTORY_CLEAR_SIZE; ++i) EXPECT_EQ(history()[i], 0) << i;
    for (unsigned i = HISTORY_CLEAR_SIZE; i < 16384; ++i) EXPECT_EQ(history()[i], literals[i - 16318]) << i;
    const Bytes tail(literals.begin() + (HISTORY_CLEAR_SIZE - 16318), literals.begin() + (HISTORY_CLEAR_SIZE - 16318) + 10);

    // MEDIUM from 16318: a match of 10 (value 7, code 01101) with d = 16373,
    // position code 63 and low byte 0xF5, starts at 16328.
    EXPECT_EQ(track(MEDIUM, 0x00, {0x37, 0xFF, 0xD4}, 10), tail);
    // DEEP from 16324 with the initial model: a match of 10 (symbol 263,
    // code 147) with d = 16379 (code 63, low byte 0xFB) starts there too.
    EXPECT_EQ(track(DEEP, 0x00, {0x93, 0xFF, 0xFB}, 10), tail);
}

}  // namespace
}  // namespace vrax
