// HEAVY1 and HEAVY2 against the plain decoder of the format, track after
// track with the state carried on: coded tracks, damaged ones, noise, lists
// that fail to build, tables and links that no build made, short inputs and
// resets. The same result, the same bytes, nothing stored behind the last
// one, and the same tables, links, window, position and last distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/huffman_table.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/random_codes.h"
#include "support/reference_heavy_decoder.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BitWriter;
using test::HeavyEncoder;
using test::Lengths;
using test::ReferenceHeavy;

constexpr std::uint8_t UNTOUCHED = 0xC3;
constexpr std::uint8_t FLAG_LISTS = 0x02;
constexpr std::uint8_t FLAG_SECOND = 0x08;

Lengths complete_lengths(std::mt19937& random, std::size_t n, unsigned max_length) {
    return test::random_complete_lengths(random, n, max_length, true);
}

// Lengths that rarely form a complete code: over-full, incomplete, too long.
Lengths random_lengths(std::mt19937& random, std::size_t n, unsigned max_value) {
    Lengths lengths(n, 0);
    const std::size_t coded = random() % (n + 1);
    for (std::size_t i = 0; i < coded; ++i)
        lengths[random() % n] = static_cast<std::uint8_t>(random() % (max_value + 1));
    return lengths;
}

struct Run {
    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    ReferenceHeavy reference;
    Bytes output = Bytes(UNPACKED_BUFFER_SIZE);

    Run() { start_archive(*decoders); }

    void reset() {
        reset_decoders(*decoders);
        reference.heavy_pos = 0;
        std::fill_n(reference.history.begin(), HISTORY_CLEAR_SIZE, std::uint8_t{0});
    }

    // Values and links that no build made, in both, with the lengths beside
    // the values as the decoder keeps them.
    void scramble(std::mt19937& random) {
        HeavyTables& t = decoders->heavy;
        for (int i = 0; i < 40; ++i) {
            const unsigned at = random() % (1u << LITERAL_TABLE_BITS);
            reference.literal_table[at] = static_cast<std::uint16_t>(random() % 1024);
            t.literal_table[at] = packed_entry(reference.literal_table[at], 0);
            const unsigned p = random() % (1u << POSITION_TABLE_BITS);
            reference.position_table[p] = static_cast<std::uint16_t>(random() % 1024);
            t.position_table[p] = packed_entry(reference.position_table[p], 0);
            const unsigned node = random() % TREE_ENTRIES;
            reference.left[node] = decoders->trees.left_child[node] = static_cast<std::uint16_t>(random() % 1100);
            reference.right[node] = decoders->trees.right_child[node] = static_cast<std::uint16_t>(random() % 1100);
            const unsigned s = random() % HEAVY_LITERAL_SYMBOLS;
            reference.literal_lengths[s] = t.literal_lengths[s] = static_cast<std::uint8_t>(random() % 32);
            const unsigned q = random() % HEAVY_POSITION_SYMBOLS;
            reference.position_lengths[q] = t.position_lengths[q] = static_cast<std::uint8_t>(random() % 16);
        }
        add_code_lengths(t.literal_table, LITERAL_TABLE_BITS, t.literal_lengths, HEAVY_LITERAL_SYMBOLS);
        add_code_lengths(t.position_table, POSITION_TABLE_BITS, t.position_lengths, HEAVY_POSITION_SYMBOLS);
    }

    void track(const Bytes& packed, std::uint8_t flags, std::uint16_t length) {
        std::fill(output.begin(), output.end(), UNTOUCHED);
        const std::uint16_t start = decoders->state.heavy_pos;
        // An exactly sized copy, so that a read behind the input shows.
        const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[std::max<std::size_t>(packed.size(), 1)]);
        std::copy(packed.begin(), packed.end(), input.get());
        const DecodeResult result = heavy_decode(*decoders, input.get(), packed.size(), output.data(), flags, length);
        Bytes expected;
        const DecodeResult expected_result = test::reference_heavy_decode(reference, packed, flags, length, expected);
        ASSERT_EQ(result, expected_result);
        if (result == DECODE_BAD_LITERAL_LIST || result == DECODE_BAD_POSITION_LIST) {
            ASSERT_EQ(decoders->state.heavy_pos, start);
        }
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output.begin()));
        // Behind the last byte, and behind `length`, nothing was stored.
        const std::size_t written = std::max<std::size_t>(expected.size(), length);
        ASSERT_TRUE(std::all_of(output.begin() + static_cast<long>(written), output.end(),
                                [](std::uint8_t b) { return b == UNTOUCHED; }));
        expect_same_state();
    }

    void expect_same_state() {
        const HeavyTables& t = decoders->heavy;
        ASSERT_EQ(decoders->state.heavy_pos, reference.heavy_pos);
        ASSERT_EQ(t.last_distance, reference.last_distance);
        ASSERT_TRUE(std::equal(std::begin(t.literal_lengths), std::end(t.literal_lengths),
                               std::begin(reference.literal_lengths)));
        ASSERT_TRUE(std::equal(std::begin(t.position_lengths), std::end(t.position_lengths),
                               std::begin(reference.position_lengths)));
        for (unsigned i = 0; i < (1u << LITERAL_TABLE_BITS); ++i) {
            const unsigned value = reference.literal_table[i];
            const unsigned length = value < HEAVY_LITERAL_SYMBOLS ? reference.literal_lengths[value] : 0;
            ASSERT_EQ(t.literal_table[i], packed_entry(value, length)) << "literal entry " << i;
        }
        for (unsigned i = 0; i < (1u << POSITION_TABLE_BITS); ++i) {
            const unsigned value = reference.position_table[i];
            const unsigned length = value < HEAVY_POSITION_SYMBOLS ? reference.position_lengths[value] : 0;
            ASSERT_EQ(t.position_table[i], packed_entry(value, length)) << "position entry " << i;
        }
        ASSERT_TRUE(std::equal(std::begin(decoders->trees.left_child), std::end(decoders->trees.left_child),
                               std::begin(reference.left)));
        ASSERT_TRUE(std::equal(std::begin(decoders->trees.right_child), std::end(decoders->trees.right_child),
                               std::begin(reference.right)));
        ASSERT_TRUE(std::equal(settled_history(*decoders).begin(), settled_history(*decoders).end(), reference.history.begin()));
    }
};

// A coded track of about `length` bytes: literals and matches of every
// length and reach, repeats, codes from the table and through the trees.
// With `more_literals`, about twice as many literals, in longer runs.
void code_items(HeavyEncoder& e, std::mt19937& random, std::size_t length, bool repeats,
                bool more_literals = false) {
    while (e.track_size() < length) {
        unsigned kind = random() % 8;
        if (more_literals && random() % 2 == 0) kind = 0;
        const std::size_t reach = std::min<std::size_t>(e.total(), e.window());
        if (kind < 3 || reach == 0) {
            e.literal(static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 'a' + random() % 8));
            continue;
        }
        const unsigned match_length = 3 + (kind == 3 ? random() % 254 : random() % 14);
        if (kind == 4 && repeats) {
            e.repeat(match_length);
            continue;
        }
        const unsigned pick = random() % 4;
        const std::size_t distance = pick == 0 ? random() % 16 : pick == 1 ? random() % 64 : random() % reach;
        e.match(match_length, static_cast<unsigned>(std::min(distance, reach - 1)));
    }
}

// Literal lists where one length carries most items (the fast loop's
// literal runs), or where none does.
enum class LiteralCodes { ANY, COMMON_LENGTH };

Lengths literal_lengths(std::mt19937& random, LiteralCodes codes) {
    if (codes == LiteralCodes::ANY) return complete_lengths(random, HEAVY_LITERAL_SYMBOLS, 9 + random() % 23);
    std::vector<std::size_t> favoured;
    for (std::size_t c = 'a'; c < 'a' + 8; ++c) favoured.push_back(c);
    // The others, 255 or more, need 9 bits behind the common length's.
    const unsigned length = 4 + random() % 5;
    return test::common_length_lengths(random, HEAVY_LITERAL_SYMBOLS, HEAVY_LITERALS, length,
                                       length + 9 + random() % (31 - length - 8), favoured);
}

void run_tracks(std::uint32_t seed, int tracks, LiteralCodes codes = LiteralCodes::ANY) {
    std::mt19937 random(seed);
    Run run;
    HeavyEncoder e;
    bool have_codes = false;
    bool second_variant = false;
    for (int track = 0; track < tracks; ++track) {
        SCOPED_TRACE(track);
        if (random() % 8 == 0) run.reset();
        if (random() % 10 == 0) {
            // Tables of the other variant are read by noise only: the coder
            // needs codes for this variant's symbols.
            second_variant = !second_variant;
            have_codes = false;
        }
        const std::uint8_t variant = second_variant ? FLAG_SECOND : 0;
        const unsigned symbols = second_variant ? 15 : 14;
        const auto length = static_cast<std::uint16_t>(random() % 6 == 0 ? random() % 600 : random() % 32001);
        const unsigned kind = random() % 10;
        Bytes packed;
        std::uint8_t flags = variant;
        if (kind < 5) {  // coded, whole or with flipped bits or cut short
            e.start_track(second_variant);
            if (!have_codes || random() % 3 == 0) {
                const Lengths literal = literal_lengths(random, codes);
                const Lengths position = complete_lengths(random, symbols, 4 + random() % 12);
                e.set_codes(literal, position);
                test::put_literal_list(e.bits, literal);
                test::put_position_list(e.bits, position);
                flags |= FLAG_LISTS;
                have_codes = true;
            }
            code_items(e, random, length, track > 0, codes == LiteralCodes::COMMON_LENGTH);
            packed = e.bits.bytes();
            if (kind == 3)
                for (int flip = 0; flip < 1 + static_cast<int>(random() % 8); ++flip)
                    packed[random() % packed.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            if (kind == 4) packed.resize(random() % (packed.size() + 1));
        } else if (kind < 7) {  // noise, read with lists or with the tables left
            packed.resize(random() % 3 == 0 ? random() % 64 : TRACK_BUFFER_SIZE);
            for (auto& b : packed) b = static_cast<std::uint8_t>(random());
            if (kind == 5) flags |= FLAG_LISTS;
            have_codes = false;
        } else {  // lists that may not build, or single codes, then noise
            BitWriter w;
            if (kind == 7) {
                test::put_literal_list(w, random_lengths(random, 1 + random() % 511, random() % 2 ? 31 : 12));
                test::put_position_list(w, random_lengths(random, 1 + random() % 31, 15));
            } else if (kind == 8) {
                w.put(0, 9);
                w.put(random() % 512, 9);
                w.put(0, 5);
                w.put(random() % 32, 5);
            } else {
                test::put_literal_list(w, complete_lengths(random, HEAVY_LITERAL_SYMBOLS, 12 + random() % 20));
                test::put_position_list(w, random_lengths(random, symbols, 15));
            }
            for (int i = 0; i < 500; ++i) w.put(random(), 32);
            packed = w.bytes();
            flags |= FLAG_LISTS;
            have_codes = false;
        }
        if (random() % 6 == 0) run.scramble(random);
        run.track(packed, flags, length);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(HeavyReference, TracksMatchThePlainDecoder) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        run_tracks(seed, 60);
        if (HasFatalFailure()) return;
    }
}

// Runs of literals of the common length, ended by other items, by the
// track's end, by the input's end, by damage.
TEST(HeavyReference, TracksWithACommonLiteralLengthMatchThePlainDecoder) {
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        run_tracks(seed, 60, LiteralCodes::COMMON_LENGTH);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vrax
