/*
 * Checks the HEAVY decoder in both variants with bit streams written by hand or by HeavyEncoder. A
 * stream usually opens with a literal list and a position list, from which the decoder builds
 * lookup tables and trees, and then carries items coded with them. The tests compare the bytes
 * produced, the window, the position and the last distance. Tables, window, position and last
 * distance live in one Decoders object and carry over from call to call, so a track without lists
 * depends on what ran before it. The later tests feed in unusable lists, tables set by hand, short
 * inputs and damaged data, and expect a known result code.
 */
#include <gtest/gtest.h>

#include <array>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/huffman_table.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/random_codes.h"

namespace vrax {
namespace {

using test::BitWriter;
using test::Bytes;
using test::canonical_codes;
using test::Code;
using test::HeavyEncoder;
using test::Lengths;
using test::put_literal_list;
using test::put_position_list;

// Set when the track begins with its two lists. When it is clear, the decoder reads items at once,
// with the tables left by an earlier track.
constexpr std::uint8_t FLAG_LISTS = 0x02;
// Selects the second variant, which has 15 position symbols instead of 14. The repeat symbol is
// the last one, so it moves from 13 to 14, and lists written for one variant do not suit the
// other.
constexpr std::uint8_t FLAG_SECOND = 0x08;


// Symbols not named keep length 0, which means they have no code. Each named symbol must be below
// n, because the index is not checked.
Lengths with_lengths(std::size_t n, std::initializer_list<unsigned> symbols, std::uint8_t length) {
    Lengths lengths(n, 0);
    for (auto s : symbols) lengths[s] = length;
    return lengths;
}



// SetUp runs before each test, and tests that loop over cases call it again to start a new
// archive. It leaves the output buffer alone, so compare only the bytes the current call produced.
class Heavy : public ::testing::Test {
protected:
    void SetUp() override { start_archive(*decoders); }
    // Keeps the coded bytes in the member packed, replacing what was there, so a test that fills
    // packed itself has to do so after its last call of decode. The decoded bytes land in output
    // and are read back with produced.
    DecodeResult decode(const BitWriter& w, std::uint8_t flags, std::uint16_t length) {
        packed = w.buffer();
        return heavy_decode(*decoders, packed.data(), packed.size(), output.data(), flags, length);
    }
    Bytes produced(std::size_t n) const { return Bytes(output.begin(), output.begin() + static_cast<long>(n)); }

    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    // The history as the decoders find it.
    std::array<std::uint8_t, HISTORY_SIZE>& history() const { return settled_history(*decoders); }
    Bytes packed;
    Bytes output = Bytes(UNPACKED_BUFFER_SIZE, 0);
};

// -1 when equal; a readable failure for long outputs.
long first_difference(const Bytes& a, const Bytes& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // With equal common parts, the shorter size is the first difference: {1, 2} against {1, 2, 3}
    // gives 2.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

Bytes repeated(const Bytes& part, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The lists of the worked example: literal codes 00 01 10 11 for 0x61, 0x62,
// 0x63 and 262 (a 9-byte match); position codes 0 and 1 for the symbols 2 and
// the repeat symbol.
void put_worked_lists(BitWriter& w, bool second_variant, unsigned literal_count = 263,
                      unsigned position_count = 0) {
    // Four codes of 2 bits use up the code space exactly (4 × 1/4), as do the two position codes
    // of 1 bit (2 × 1/2). The decoder rejects a list that leaves a gap.
    Lengths literal = with_lengths(literal_count, {0x61, 0x62, 0x63, 262}, 2);
    const unsigned symbols = second_variant ? 15 : 14;
    // The list covers at least the variant's own symbols. A larger position_count adds surplus
    // entries behind them: 20 in the first variant gives the symbols 14 to 19 a length of 15,
    // which would spoil the complete code if they were counted.
    Lengths position = with_lengths(std::max(position_count, symbols), {2, symbols - 1}, 1);
    for (std::size_t s = symbols; s < position.size(); ++s) position[s] = 15;
    // 509 is the symbol of the longest match, 256 bytes, so 510 is a surplus literal entry. Its
    // length of 17 would overfill the code if it were used.
    if (literal_count > 510) literal[510] = 17;
    put_literal_list(w, literal);
    put_position_list(w, position);
}

// Takes 10 bits and yields 12 bytes: three literals and a match of 9. A distance d means a copy
// from d + 1 bytes back, so distance 2 repeats the last three bytes, and the copy runs on into
// bytes it has just written itself.
void put_worked_items(BitWriter& w) {
    for (unsigned code : {0u, 1u, 2u, 3u}) w.put(code, 2);  // 'a' 'b' 'c', match of 9
    w.put(0, 1);                                            // position symbol 2
    w.put(0, 1);                                            // its extra bit: distance 2
}

TEST_F(Heavy, WorkedExampleFirstVariant) {
    BitWriter w;
    put_worked_lists(w, false);
    // The literal list takes 9 bits for its count and 263 × 5 for the lengths, 1324 in all. The
    // position list takes 5 + 14 × 4 = 61, which makes 1385.
    EXPECT_EQ(w.bit_count(), 1385u);
    put_worked_items(w);
    ASSERT_EQ(decode(w, FLAG_LISTS, 12), 0);
    EXPECT_EQ(produced(12), repeated({0x61, 0x62, 0x63}, 4));
    EXPECT_EQ(decoders->heavy.last_distance, 2);
    EXPECT_EQ(decoders->state.heavy_pos, 12);
    EXPECT_EQ(Bytes(history().begin(), history().begin() + 12), repeated({0x61, 0x62, 0x63}, 4));
    const auto& t = decoders->heavy;
    // The literal table is indexed by the next 12 bits, so a 2-bit code fills 1024 neighbouring
    // entries: code 0 has 0 to 1023, code 1 starts at 1024, code 2 ends at 3071 and code 3 has the
    // rest. The position table uses 8 bits, so its two 1-bit codes split it at 128.
    EXPECT_EQ(entry_value(t.literal_table[0]), 0x61);
    EXPECT_EQ(entry_value(t.literal_table[1023]), 0x61);
    EXPECT_EQ(entry_value(t.literal_table[1024]), 0x62);
    EXPECT_EQ(entry_value(t.literal_table[3071]), 0x63);
    EXPECT_EQ(entry_value(t.literal_table[3072]), 262);
    EXPECT_EQ(entry_value(t.literal_table[4095]), 262);
    EXPECT_EQ(entry_value(t.position_table[127]), 2);
    EXPECT_EQ(entry_value(t.position_table[128]), 13);
}

TEST_F(Heavy, WorkedExampleSecondVariantWithRepeat) {
    BitWriter w;
    put_worked_lists(w, true);
    put_worked_items(w);
    w.put(3, 2);  // another match of 9
    w.put(1, 1);  // the repeat symbol: distance 2 again
    // 12 bytes from the worked items and 9 from the repeated match make 21, seven times the three
    // letters. The repeat symbol has no extra bit, since its distance comes from last_distance.
    ASSERT_EQ(decode(w, FLAG_LISTS | FLAG_SECOND, 21), 0);
    EXPECT_EQ(produced(21), repeated({0x61, 0x62, 0x63}, 7));
    EXPECT_EQ(decoders->heavy.last_distance, 2);
    EXPECT_EQ(decoders->state.heavy_pos, 21);
}

// Counts beyond the alphabets: the surplus lengths are read and ignored, so
// the codes after them still line up.
TEST_F(Heavy, SurplusLengthsAreReadAndIgnored) {
    struct Case {
        bool second_variant;
        unsigned literal_count, position_count;
    };
    for (const Case c : {Case{false, 511, 0}, Case{false, 263, 20}, Case{true, 511, 31}}) {
        SetUp();
        // Entry 14 belongs to the second variant's repeat symbol. It is cleared here so that the
        // check below shows whether a surplus length of a first-variant list was stored there.
        // With 20 positions, that length would be 15.
        decoders->heavy.position_lengths[14] = 0;
        BitWriter w;
        put_worked_lists(w, c.second_variant, c.literal_count, c.position_count);
        put_worked_items(w);
        ASSERT_EQ(decode(w, FLAG_LISTS | (c.second_variant ? FLAG_SECOND : 0), 12), 0);
        EXPECT_EQ(produced(12), repeated({0x61, 0x62, 0x63}, 4)) << c.literal_count << " " << c.position_count;
        if (!c.second_variant) {
            EXPECT_EQ(decoders->heavy.position_lengths[14], 0);
        }
    }
}

// A count of 0 is followed by a single symbol instead of lengths. That symbol fills the whole
// table with a code length of 0, so each item takes no bits, and 28 bits of lists are enough for
// any number of literals.
TEST_F(Heavy, SingleCodeFormsConsumeNoBits) {
    BitWriter w;
    w.put(0, 9);
    w.put(0x41, 9);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0x1FFFF, 17);  // whatever follows is never read
    ASSERT_EQ(decode(w, FLAG_LISTS, 5), 0);
    EXPECT_EQ(produced(5), Bytes(5, 0x41));
    EXPECT_EQ(entry_value(decoders->heavy.literal_table[4095]), 0x41);
    EXPECT_EQ(entry_value(decoders->heavy.position_table[255]), 0);
    EXPECT_EQ(decoders->heavy.literal_lengths[0x41], 0);
}

// Every item is a match of 4 with the one position symbol 2, whose extra bit
// is still read; the first match reaches back into the history().
TEST_F(Heavy, SinglePositionCodeStillReadsExtraBits) {
    // The track starts at position 0, so 4 bytes back wraps round to 4092 in the first variant's
    // window of 4096 bytes.
    for (int i = 0; i < 4; ++i) history()[4092 + i] = static_cast<std::uint8_t>('A' + i);
    BitWriter w;
    w.put(0, 9);
    // Symbol 257 is a match of 4, as a match symbol stands for its value less 253. The first match
    // copies ABCD from the window; the second starts 3 bytes back, at B, and gives BCDB.
    w.put(257, 9);
    w.put(0, 5);
    w.put(2, 5);
    w.put(1, 1);  // distance 3: the copy starts 4 bytes back
    w.put(0, 1);  // distance 2
    ASSERT_EQ(decode(w, FLAG_LISTS, 8), 0);
    EXPECT_EQ(produced(8), test::bytes_of("ABCDBCDB"));
    EXPECT_EQ(decoders->heavy.last_distance, 2);
}

// A list fails when it has no codes or when its codes leave a gap: three codes of 2 bits fill only
// 3/4 of the space, one code of 1 bit only half.
TEST_F(Heavy, UnusableListsFailBeforeAnyOutput) {
    struct Case {
        const char* name;
        Lengths literal, position;
        DecodeResult result;
    };
    const Case cases[] = {
        {"all-zero literal list", Lengths(300, 0), with_lengths(14, {2, 13}, 1), DECODE_BAD_LITERAL_LIST},
        {"incomplete literal list", with_lengths(263, {0x61, 0x62, 262}, 2), with_lengths(14, {2, 13}, 1),
         DECODE_BAD_LITERAL_LIST},
        {"all-zero position list", with_lengths(263, {0x61, 0x62, 0x63, 262}, 2), Lengths(14, 0), DECODE_BAD_POSITION_LIST},
        {"incomplete position list", with_lengths(263, {0x61, 0x62, 0x63, 262}, 2), with_lengths(14, {2}, 1), DECODE_BAD_POSITION_LIST},
    };
    for (const Case& c : cases) {
        SetUp();
        // Marker values that no list here has written. If they are still there after a failed
        // literal list, the position table was not built. The position 77 likewise shows that a
        // failing track does not move the window.
        std::fill(std::begin(decoders->heavy.position_table), std::end(decoders->heavy.position_table), 0xEEEE);
        decoders->state.heavy_pos = 77;
        BitWriter w;
        put_literal_list(w, c.literal);
        put_position_list(w, c.position);
        EXPECT_EQ(decode(w, FLAG_LISTS, 100), c.result) << c.name;
        EXPECT_EQ(decoders->state.heavy_pos, 77) << c.name;
        // A failed literal list leaves the position list unread.
        if (c.result == DECODE_BAD_LITERAL_LIST) {
            EXPECT_EQ(decoders->heavy.position_table[0], 0xEEEE) << c.name;
        }
    }
}

TEST_F(Heavy, RepeatSymbolStartsAtZeroAndOutlivesResets) {
    // 'a' then a match of 9 by the repeat symbol: distance 0 repeats 'a'.
    BitWriter w;
    put_worked_lists(w, false);
    w.put(0, 2);
    w.put(3, 2);
    w.put(1, 1);
    ASSERT_EQ(decode(w, FLAG_LISTS, 10), 0);
    EXPECT_EQ(produced(10), Bytes(10, 0x61));
    EXPECT_EQ(decoders->heavy.last_distance, 0);

    // Distance 2 is set, then survives a reset into a track without lists.
    BitWriter second;
    put_worked_items(second);
    // No lists flag, so the tables built by the first call are used again. This track leaves
    // last_distance at 2 for the one after the reset.
    ASSERT_EQ(decode(second, 0, 12), 0);
    reset_decoders(*decoders);
    BitWriter third;
    for (unsigned code : {0u, 1u, 2u, 3u}) third.put(code, 2);
    // Code 1 is the repeat symbol. Had the reset put the distance back to 0, the match would
    // repeat 'c' nine times instead of running through "abc".
    third.put(1, 1);
    ASSERT_EQ(decode(third, 0, 12), 0);
    EXPECT_EQ(produced(12), repeated({0x61, 0x62, 0x63}, 4));
    EXPECT_EQ(decoders->heavy.last_distance, 2);
    EXPECT_EQ(decoders->state.heavy_pos, 12);
}

// The length is compared between items only, so a match begun one byte before the end is copied
// whole. Here 99 literals and a match of 256 give 355 bytes for a length of 100, which is why the
// output buffer needs room behind the track's length.
TEST_F(Heavy, LongestMatchRunsPastLength) {
    for (const bool second_variant : {false, true}) {
        SetUp();
        HeavyEncoder e;
        const Lengths literal = with_lengths(510, {0x5A, 509}, 1);
        const Lengths position = with_lengths(second_variant ? 15 : 14, {0, 1}, 1);
        e.set_codes(literal, position);
        e.start_track(second_variant);
        put_literal_list(e.bits, literal);
        put_position_list(e.bits, position);
        for (int i = 0; i < 99; ++i) e.literal(0x5A);
        e.match(256, 1);
        ASSERT_EQ(decode(e.bits, FLAG_LISTS | (second_variant ? FLAG_SECOND : 0), 100), 0);
        EXPECT_EQ(produced(355), Bytes(355, 0x5A));
        EXPECT_EQ(decoders->state.heavy_pos, 355);
        EXPECT_EQ(Bytes(history().begin(), history().begin() + 355), Bytes(355, 0x5A));
        // The copy into the window stops with the match too: the byte behind the last one is
        // untouched.
        EXPECT_EQ(history()[355], 0);
    }
}

TEST(HeavyTrack, TrackWithoutListsAfterResetUsesOldTablesFromPositionZero) {
    auto decoders = std::make_unique<Decoders>();
    start_archive(*decoders);
    Bytes unpacked(UNPACKED_BUFFER_SIZE, 0);

    BitWriter first;
    put_worked_lists(first, false);
    put_worked_items(first);
    Bytes packed = first.buffer();
    ASSERT_EQ(decode_track(*decoders, packed, unpacked, 12, 12, 5, FLAG_LISTS), VRAX_OK);
    EXPECT_EQ(decoders->state.heavy_pos, 0);  // Cflag without 0x01 resets

    // 'c', then a match of 9 at distance 2 that reaches into the cleared history().
    BitWriter second;
    second.put(2, 2);
    second.put(3, 2);
    second.put(0, 1);
    second.put(0, 1);
    packed = second.buffer();
    // Flag 0x01 keeps the state after the track, so the position can be checked below. Without the
    // lists flag, the codes are those of the first track.
    ASSERT_EQ(decode_track(*decoders, packed, unpacked, 10, 10, 5, 0x01), VRAX_OK);
    // The match starts at position 1 and copies from 3 bytes back, that is from -2: two cleared
    // bytes of the window's end, then the 'c' just written, over and over.
    const Bytes expected = {0x63, 0, 0, 0x63, 0, 0, 0x63, 0, 0, 0x63};
    EXPECT_EQ(Bytes(unpacked.begin(), unpacked.begin() + 10), expected);
    EXPECT_EQ(decoders->state.heavy_pos, 10);
}

// Literal codes of 13 to 31 bits and position codes of 9 to 14 bits, read
// through the trees below the tables.
TEST_F(Heavy, LongCodesWalkTheTrees) {
    // Lengths 1, 2, ..., 30, 31, 31 over 32 symbols form a complete code.
    const unsigned literal_symbols[] = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r', 'd', 'l',
                                        'u', 'c', 'm', 'w', 'f', 'g', 'y', 'p', 'b', 'v', 'k',
                                        256, 257, 'j', 'x', 300, 'q', 'z', 509, 0x00, 0xFF};
    Lengths literal(510, 0);
    // The first symbol gets 1 bit, the next 2, and the last two get 31 each, so that the code is
    // complete. From 'c' on, the thirteenth, the codes are longer than the table's 12 index bits.
    for (unsigned i = 0; i < 32; ++i) literal[literal_symbols[i]] = static_cast<std::uint8_t>(std::min(i + 1, 31u));
    Lengths position(15, 0);
    // Assigned backwards, so the repeat symbol 14 has the 1-bit code and the symbols 6 down to 0,
    // for the nearest distances, have 9 to 14 bits, more than the 8 bits of the position table.
    for (unsigned i = 0; i < 15; ++i) position[14 - i] = static_cast<std::uint8_t>(std::min(i + 1, 14u));

    HeavyEncoder e;
    e.set_codes(literal, position);
    e.start_track(true);
    put_literal_list(e.bits, literal);
    put_position_list(e.bits, position);
    for (unsigned s : literal_symbols)
        if (s < 256) e.literal(static_cast<std::uint8_t>(s));
    // Only matches of 3, 4, 47 and 256 bytes have a code here (symbols 256, 257, 300 and 509), so
    // other lengths cannot be sent. The 28 literals before the loop and the 311 bytes of each
    // round keep every distance within what has been written.
    for (unsigned distance : {0u, 1u, 2u, 5u, 17u, 30u}) {
        e.match(3, distance);
        e.literal(0xFF);
        e.match(4, distance);
        e.repeat(47);
        e.match(256, distance);
    }
    e.literal(0x00);
    const auto length = static_cast<std::uint16_t>(e.track_size());
    ASSERT_EQ(decode(e.bits, FLAG_LISTS | FLAG_SECOND, length), 0);
    EXPECT_EQ(first_difference(produced(length), e.track()), -1);
}

// Several tracks in a row, lists on some of them, random complete codes and
// matches that reach back into earlier tracks and past the track's length.
TEST_F(Heavy, RandomTracksMatchTheirItems) {
    // A fixed seed, so a failure comes back with the same tracks.
    std::mt19937 random(99);
    // Complete codes in which every symbol has a length, so any item can be sent.
    auto random_lengths = [&](std::size_t n, unsigned max_length) {
        return test::random_complete_lengths(random, n, max_length, false);
    };

    for (const bool second_variant : {false, true}) {
        SetUp();
        HeavyEncoder e;
        const unsigned symbols = second_variant ? 15 : 14;
        for (int track = 0; track < 12; ++track) {
            // Tracks 0, 3, 6 and 9 bring lists. The two after each of them are coded with the same
            // codes and decoded with the tables left standing.
            const bool lists = track % 3 == 0;
            e.start_track(second_variant);
            Lengths literal, position;
            if (lists) {
                literal = random_lengths(510, 12 + random() % 20);
                position = random_lengths(symbols, 15);
                e.set_codes(literal, position);
                put_literal_list(e.bits, literal);
                put_position_list(e.bits, position);
            }
            const std::size_t length = 2000 + random() % 20000;
            // The last item may be a match that runs past length. The decoder is given length, but
            // the comparison covers e.track_size(), so the overrun bytes are checked as well.
            while (e.track_size() < length) {
                const unsigned kind = random() % 4;
                // A match may reach back over bytes already written, but no further than the
                // window. As distance 0 is one byte back, the largest distance allowed is reach -
                // 1.
                const std::size_t reach = std::min<std::size_t>(e.total(), e.window());
                if (kind == 0 || reach == 0) {
                    e.literal(static_cast<std::uint8_t>(random() % 7 == 0 ? random() : 'a' + random() % 6));
                } else {
                    const unsigned match_length = 3 + random() % (kind == 1 ? 254 : 12);
                    if (kind == 3 && track > 0) {
                        e.repeat(match_length);  // last_distance is always within reach by then
                    } else {
                        const unsigned distance = random() % 3 == 0 ? random() % 8 : random() % reach;
                        e.match(match_length, static_cast<unsigned>(std::min<std::size_t>(distance, reach - 1)));
                    }
                }
            }
            const std::uint8_t flags = static_cast<std::uint8_t>((lists ? FLAG_LISTS : 0) | (second_variant ? FLAG_SECOND : 0));
            ASSERT_EQ(decode(e.bits, flags, static_cast<std::uint16_t>(length)), 0) << track;
            ASSERT_EQ(first_difference(produced(e.track_size()), e.track()), -1) << track;
            // The position is a 16-bit counter that wraps, while the encoder's total goes on
            // growing, so the total is cut to 16 bits first.
            ASSERT_EQ(decoders->state.heavy_pos, static_cast<std::uint16_t>(e.total())) << track;
            const unsigned mask = e.window() - 1;
            // Compares the window backwards from the newest byte, since its start moves with the
            // position. The mask turns the running total into an index.
            for (std::size_t back = 1; back <= std::min<std::size_t>(e.total(), e.window()); ++back)
                ASSERT_EQ(history()[(e.total() - back) & mask], e.back(back)) << track << " " << back;
        }
    }
}

// Tables that no single build made: walks that leave the tree arrays, circle
// or end on a symbol whose length disagrees with the bits taken, and drops
// longer than a code may be, all end the track with the error 3.
TEST_F(Heavy, TablesNoBuildMadeEndInError) {
    struct Case {
        const char* name;
        void (*set)(Decoders&);
    };
    // The input is all one bits, so the literal entry 4095 and the position entry 255 are the ones
    // looked up. Cases that damage the position side first need a usable match there: symbol 300
    // with 12 bits. An entry whose value is no symbol, such as 600, or 14 in the first variant,
    // starts a walk at that tree node.
    const Case cases[] = {
        {"table length above 16", [](Decoders& d) { d.heavy.literal_lengths[5] = 20; }},
        {"single code 510 over empty links", [](Decoders& d) { d.heavy.literal_table[4095] = packed_entry(510, 0); }},
        {"circling literal walk",
         [](Decoders& d) {
             d.heavy.literal_table[4095] = packed_entry(600, 0);
             d.trees.left_child[600] = d.trees.right_child[600] = 600;
         }},
        {"link beyond the tree arrays",
         [](Decoders& d) {
             d.heavy.literal_table[4095] = packed_entry(700, 0);
             d.trees.right_child[700] = 5000;
         }},
        {"leaf shorter than the walk",
         [](Decoders& d) {
             d.heavy.literal_table[4095] = packed_entry(800, 0);
             d.trees.right_child[800] = 7;
             d.heavy.literal_lengths[7] = 2;
         }},
        {"circling position walk",
         [](Decoders& d) {
             d.heavy.literal_table[4095] = packed_entry(300, 0);
             d.heavy.literal_lengths[300] = 12;
             d.heavy.position_table[255] = packed_entry(14, 0);
             d.trees.left_child[14] = d.trees.right_child[14] = 14;
         }},
        {"position length above 16",
         [](Decoders& d) {
             d.heavy.literal_table[4095] = packed_entry(300, 0);
             d.heavy.literal_lengths[300] = 12;
             d.heavy.position_table[255] = packed_entry(3, 0);
             d.heavy.position_lengths[3] = 17;
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        *decoders = Decoders();
        // Unless a case changes it, entry 5 is a literal that takes no bits. A decoder that missed
        // the damage would therefore fill the track and return 0 instead of the error.
        std::fill(std::begin(decoders->heavy.literal_table), std::end(decoders->heavy.literal_table), packed_entry(5, 0));
        c.set(*decoders);
        HeavyTables& t = decoders->heavy;
        // The entries hold the code length beside the value, and the cases set it to 0. This has
        // to follow c.set, or the lengths a case puts into the length arrays would not reach the
        // tables.
        add_code_lengths(t.literal_table, LITERAL_TABLE_BITS, t.literal_lengths, HEAVY_LITERAL_SYMBOLS);
        add_code_lengths(t.position_table, POSITION_TABLE_BITS, t.position_lengths, HEAVY_POSITION_SYMBOLS);
        BitWriter w;
        for (int i = 0; i < 64; ++i) w.put(0xFFFFFFFF, 32);
        EXPECT_EQ(decode(w, 0, 1000), DECODE_CORRUPT_CODE) << c.name;
        EXPECT_LT(decoders->state.heavy_pos, 1000) << c.name;
    }
}

// Reading runs to the end of a short input and on into zero bits (literal
// 0x61 again and again); nothing behind the input is read.
TEST_F(Heavy, ShortInputReadsAsZeroBits) {
    BitWriter w;
    put_worked_lists(w, false);
    put_worked_items(w);
    const Bytes padded = w.buffer();
    // 1385 bits of lists and 10 of items make 1395, which need 175 bytes. The last byte holds just
    // three of them: the second bit of the match code, the position code and its extra bit.
    const Bytes exact(padded.begin(), padded.begin() + static_cast<long>((w.bit_count() + 7) / 8));
    Bytes expected_exact = repeated({0x61, 0x62, 0x63}, 4);
    expected_exact.resize(40, 0x61);
    // Without the last byte the match code 11 becomes 10, a 'c'.
    Bytes expected_cut = {0x61, 0x62, 0x63, 0x63};
    expected_cut.resize(40, 0x61);
    const struct {
        Bytes input;
        Bytes expected;
    } cases[] = {{exact, expected_exact}, {Bytes(exact.begin(), exact.end() - 1), expected_cut}};
    for (const auto& c : cases) {
        SetUp();
        // Called directly, because decode would pass the writer's padded buffer instead of these
        // exact bytes.
        ASSERT_EQ(heavy_decode(*decoders, c.input.data(), c.input.size(), output.data(), FLAG_LISTS, 40), 0);
        EXPECT_EQ(produced(40), c.expected);
    }
}

// Corrupt data and tables that no build made: decoding must end inside the
// buffers whatever it returns.
TEST_F(Heavy, CorruptInputNeverLeavesTheBuffers) {
    std::mt19937 random(7);
    BitWriter valid;
    put_worked_lists(valid, false);
    // Items in the codes of the worked lists. Symbol 3 is a match and needs a position: either the
    // repeat symbol alone, or symbol 2 with its extra bit.
    for (int i = 0; i < 4000; ++i) {
        const unsigned symbol = random() % 4;
        valid.put(symbol, 2);
        if (symbol == 3) {
            const unsigned repeat = random() % 2;
            valid.put(repeat, 1);
            if (repeat == 0) valid.put(random() % 2, 1);
        }
    }
    const Bytes valid_bytes = valid.buffer();
    auto random_bytes = [&] {
        Bytes bytes(TRACK_BUFFER_SIZE);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
    };

    struct Hostile {
        unsigned literal_value, position_value;
    };
    // 510 and 511 lie above the highest match symbol, 509. The pairs with 262 or 300 are matches,
    // so that their position value is really looked up.
    const Hostile hostile[] = {{510, 0}, {511, 3}, {262, 13}, {262, 14}, {262, 15}, {300, 31}};

    // The kind changes every round and the variant every four, so each kind runs in both variants.
    // The decoders are not restarted between rounds: what one round leaves in the tables and the
    // window is the next one's starting state.
    for (int round = 0; round < 240; ++round) {
        const int kind = round % 4;
        const bool second_variant = (round / 4) % 2 == 1;
        const std::uint8_t variant = second_variant ? FLAG_SECOND : 0;
        std::uint8_t flags = variant | FLAG_LISTS;
        if (round % 11 == 0) reset_decoders(*decoders);
        switch (kind) {
            case 0:  // random bits, read as lists or with whatever tables are left
                packed = random_bytes();
                if (round % 8 == 4) flags = variant;
                break;
            case 1:  // a good stream with flipped bits
                packed = valid_bytes;
                // Between 2 and 38 flips in the first 700 bytes. The lists take up about 173 of
                // these, so both lists and items are hit. The stream has at least 9385 bits, or
                // more than 1170 bytes, so the index stays inside it.
                for (int flips = 0; flips < 1 + round % 40; ++flips)
                    packed[random() % 700] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2: {  // tables built for the other variant, then data without lists
                BitWriter w;
                put_worked_lists(w, !second_variant);
                // Length 0 builds the tables without asking for output. It must come before packed
                // is filled, because decode overwrites packed.
                ASSERT_EQ(decode(w, FLAG_LISTS | (second_variant ? 0 : FLAG_SECOND), 0), 0);
                packed = random_bytes();
                flags = variant;
                break;
            }
            default: {  // single codes outside the alphabets, then random bits
                const Hostile h = hostile[(round / 4) % std::size(hostile)];
                BitWriter w;
                w.put(0, 9);
                w.put(h.literal_value, 9);
                w.put(0, 5);
                w.put(h.position_value, 5);
                for (int i = 0; i < 2000; ++i) w.put(random(), 32);
                packed = w.buffer();
                break;
            }
        }
        // Cuts the input to 0 to 999 bytes, so that reading runs past its end. The rounds chosen
        // are odd ones, whose inputs are longer than that.
        if (round % 6 == 5) {
            packed = Bytes(packed.begin(), packed.begin() + static_cast<long>(random() % 1000));
        }
        const std::uint16_t length = static_cast<std::uint16_t>(round % 13 == 0 ? 32000 : 1 + random() % 32000);
        // Taken after the reset and after the table-building call above, so that the difference
        // below counts this track alone.
        const std::uint16_t start = decoders->state.heavy_pos;
        const DecodeResult result = heavy_decode(*decoders, packed.data(), packed.size(), output.data(), flags, length);
        ASSERT_TRUE(result == VRAX_OK || result == DECODE_BAD_LITERAL_LIST || result == DECODE_BAD_POSITION_LIST ||
                    result == DECODE_CORRUPT_CODE)
            << round << " " << int(result);
        if (result == VRAX_OK) {
            // Cast back to 16 bits, so the difference is right even when the position has wrapped.
            // A track that succeeds yields at least length bytes and at most 255 more, from a
            // match of 256 that starts one byte before the end.
            const auto advanced = static_cast<std::uint16_t>(decoders->state.heavy_pos - start);
            ASSERT_GE(advanced, length) << round;
            ASSERT_LT(advanced, length + 256) << round;
        }
    }
}

}  // namespace
}  // namespace vrax
