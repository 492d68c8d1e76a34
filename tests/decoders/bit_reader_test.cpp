/*
 * Checks the two bit readers and the position decoder built on them. The narrow reader is held to
 * traces worked out by hand: what a peek shows, when a drop loads more bytes, and what follows the
 * end of the data. The wide reader is then compared with the narrow one on random data, and both
 * are run through decode_position on known codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoders/bit_reader.h"
#include "decoders/position_code.h"
#include "support/reference_bit_reader.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BitReader;

// The loaded bits, next bit first.
std::string loaded_bits(const BitReader& bits) {
    std::string text;
    // The loaded bits sit at the low end of the buffer, so the next one is bit count - 1. Testing
    // i before the decrement ends the unsigned loop at 0 and gives an empty text for a count of 0.
    for (unsigned i = bits.count; i-- > 0;) text += ((bits.buffer >> i) & 1) ? '1' : '0';
    return text;
}

TEST(BitReader, TraceOfQuickItems) {
    const Bytes data = {0xA0, 0xD0, 0x90, 0x08, 0x00, 0x00};
    struct Step {
        unsigned width;
        std::uint32_t value;
        const char* loaded;
        unsigned count;
        std::size_t bytes_loaded;
    };
    // Each row holds the item peeked and the state after its drop. A drop that leaves fewer than
    // 16 bits loads a byte: 16 - 1 = 15 becomes 23 in the first row, while 23 - 1 = 22 in the
    // third loads nothing.
    const Step steps[] = {
        {1, 1, "01000001101000010010000", 23, 3},
        {8, 0x41, "10100001001000000001000", 23, 4},
        {1, 1, "0100001001000000001000", 22, 4},
        {8, 0x42, "0100000000100000000000", 22, 5},
        {1, 0, "100000000100000000000", 21, 5},
        {2, 2, "0000000100000000000", 19, 5},
        {8, 1, "0000000000000000000", 19, 6},
    };
    BitReader bits;
    bits.begin(data.data(), data.data() + data.size());
    EXPECT_EQ(loaded_bits(bits), "1010000011010000");
    EXPECT_EQ(bits.next - data.data(), 2);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.loaded);
        EXPECT_EQ(bits.peek(step.width), step.value);
        bits.drop(step.width);
        EXPECT_EQ(loaded_bits(bits), step.loaded);
        EXPECT_EQ(bits.count, step.count);
        EXPECT_EQ(static_cast<std::size_t>(bits.next - data.data()), step.bytes_loaded);
    }
}

TEST(BitReader, BeginPeekAndReloadCounts) {
    const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader bits;
    bits.begin(data.data(), data.data() + data.size());
    EXPECT_EQ(bits.count, 16u);
    EXPECT_EQ(bits.peek(16), 4660u);
    EXPECT_EQ(bits.peek(4), 1u);

    bits.drop(0);
    EXPECT_EQ(bits.count, 16u);
    EXPECT_EQ(bits.next - data.data(), 2);
    EXPECT_EQ(bits.peek(16), 0x1234u);

    bits.drop(8);
    EXPECT_EQ(bits.count, 16u);
    EXPECT_EQ(bits.next - data.data(), 3);
    EXPECT_EQ(bits.peek(16), 0x3456u);

    // Dropping all 16 bits takes two bytes at once, moving next from 3 to 5.
    bits.drop(16);
    EXPECT_EQ(bits.count, 16u);
    EXPECT_EQ(bits.next - data.data(), 5);
    EXPECT_EQ(bits.peek(16), 0x789Au);
}

TEST(BitReader, PastTheEndReadsZeroAndStaysInside) {
    const Bytes data = {0xFF, 0x81, 0xC3};
    BitReader bits;
    bits.begin(data.data(), data.data() + data.size());
    EXPECT_EQ(bits.peek(16), 0xFF81u);
    bits.drop(16);
    // One real byte was left, so the low half is filled with zeros.
    EXPECT_EQ(bits.peek(16), 0xC300u);
    for (int i = 0; i < 10; ++i) {
        bits.drop(16);
        EXPECT_EQ(bits.peek(16), 0u);
        EXPECT_EQ(bits.next, data.data() + data.size());
    }
}

// The 64-bit reader of the decoders delivers the same stream, also across
// the end of its buffer: any mix of widths, any buffer length.
TEST(WideBitReader, SameStreamAsBitReader) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(5);
    for (std::size_t size : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 300u}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        BitReader narrow;
        narrow.begin(data.data(), data.data() + size);
        WideBitReader wide;
        wide.begin(data.data(), data.data() + size);
        // Runs at least 200 bits beyond the data, so refills past the end are compared too.
        for (std::size_t taken = 0; taken < size * 8 + 200;) {
            EXPECT_GE(wide.count, 56u);
            // Several items per refill, as the decoders take them.
            for (unsigned used = 0; used + 16 <= 56;) {
                const unsigned width = 1 + random() % 16;
                ASSERT_EQ(wide.peek(width), narrow.peek(width)) << taken;
                // May be less than was peeked, even 0, so bits are seen again at another offset.
                const unsigned drop = random() % (width + 1);
                wide.drop(drop);
                narrow.drop(drop);
                used += drop;
                taken += drop;
            }
            wide.refill();
        }
        EXPECT_EQ(wide.next, data.data() + size);
    }
}

TEST(DecodePosition, ReadsCodeThenLowByte) {
    struct Case {
        Bytes data;
        std::uint16_t distance;
        unsigned bits_used;
    };
    const Case cases[] = {
        {{0x00, 0x20}, 0x0001, 11},   // 000, low 00000001
        {{0x22, 0xC0}, 0x012C, 12},   // 0010 (h = 1), low 0x2C
        {{0x58, 0x0F}, 0x0501, 13},   // 01011 (h = 5), low 0x01
        {{0xFF, 0xFF}, 0x3FFF, 16},   // 11111111 (h = 63), low 0xFF
        {{0xF0, 0xAB}, 0x30AB, 16},   // 11110000 (h = 48), low 0xAB
    };
    for (const Case& c : cases) {
        Bytes data = c.data;
        data.resize(8, 0);
        BitReader bits;
        bits.begin(data.data(), data.data() + data.size());
        EXPECT_EQ(decode_position(bits), c.distance);
        WideBitReader wide;
        wide.begin(data.data(), data.data() + data.size());
        const unsigned loaded = wide.count;
        EXPECT_EQ(decode_position(wide), c.distance);
        // The difference equals the code's length only while decode_position does not refill the
        // wide reader. For 0x22 0xC0 it is 4 bits of code plus 8 low bits, 12.
        EXPECT_EQ(loaded - wide.count, c.bits_used);
    }
}

}  // namespace
}  // namespace vrax
