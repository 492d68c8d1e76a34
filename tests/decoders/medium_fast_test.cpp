// MEDIUM's one-lookup items against the plain decoder of the format: the
// matches at each edge of the fast items (the look-ahead that holds both
// codes, the longest match it takes, overlaps, the old window's end, a
// source running from the old window into the track), runs of literals of
// every length, packed data that ends early, and long streams of random
// items, with the state carried from track to track. Each build of the
// decoder's loops that the CPU can run is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/medium_impl.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/reference_window_decoders.h"
#include "support/window_pair.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned WINDOW = 16384;
using test::UNTOUCHED;

struct Match {
    unsigned count;     // 3 to 66
    unsigned distance;  // the coded distance, 0 to 16383: the source lies distance + 1 back
};

void put_literal(test::BitWriter& w, std::uint8_t value) {
    w.put(1, 1);
    w.put(value, 8);
}

void put_match(test::BitWriter& w, const Match& m) {
    w.put(0, 1);
    test::put_position_code(w, m.count - 3);
    test::put_position_code(w, m.distance >> 8);
    w.put(m.distance & 0xFF, 8);
}

struct Build {
    const char* name;
    DecodeResult (*decode)(Decoders&, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t);
};

std::vector<Build> builds() {
    std::vector<Build> all = {{"Portable", detail::medium_decode_portable}};
#ifdef VRAX_MEDIUM_BMI2
    if (cpu_features().fast_pext) all.push_back({"Bmi2", detail::medium_decode_bmi2});
#endif
    return all;
}

void PrintTo(const Build& build, std::ostream* os) { *os << build.name; }

class MediumFastItems : public ::testing::TestWithParam<Build> {};

INSTANTIATE_TEST_SUITE_P(Builds, MediumFastItems, ::testing::ValuesIn(builds()),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

struct Pair : test::WindowPair {
    Pair(const Build& build, std::uint32_t seed) : WindowPair(test::MEDIUM_MODE, seed) { mode.decode = build.decode; }
};

TEST_P(MediumFastItems, MatchesAtTheEdgesOfTheFastItems) {
    struct Case {
        const char* name;
        unsigned literals;  // before the match
        std::uint16_t start;
        Match match;
    };
    // With `literals` literals first, the source of a match lies
    // `distance + 1 - literals` bytes before the track, at window slot
    // start + literals - distance - 1.
    const Case cases[] = {
        {"both codes in the look-ahead (4 + 7 bits)", 300, 0, {5, 30 * 256 + 7}},
        {"the codes one bit past the look-ahead (5 + 7 bits)", 300, 0, {9, 30 * 256 + 7}},
        {"the longest match of the look-ahead", 300, 0, {15, 40}},
        {"one byte longer", 300, 0, {16, 40}},
        {"the longest match", 300, 0, {66, 200}},
        {"overlap of one byte back", 300, 0, {15, 0}},
        {"overlap just short of the length", 300, 0, {15, 13}},
        {"no overlap: distance equals the length", 300, 0, {15, 14}},
        {"the farthest distance", 300, 0, {10, 16383}},
        {"in the old window, 16 bytes from its end", 300, 700 - 16, {15, 999}},
        {"in the old window, 15 bytes from its end", 300, 700 - 15, {8, 999}},
        {"in the old window, ending at its end", 300, 700 - 8, {8, 999}},
        {"around the old window's end", 300, 700 - 5, {12, 999}},
        {"from the old window's first byte", 300, 700, {12, 999}},
        {"from the old window into the track", 300, 8000, {12, 304}},
        {"from the old window's last byte into the track", 300, 8000, {12, 300}},
        {"from the track's first byte", 300, 8000, {12, 299}},
        {"both codes in the 13 bits behind the flag (5 + 8 bits)", 300, 0, {9, 50 * 256 + 7}},
        {"the codes one bit past them (6 + 8 bits)", 300, 0, {15, 50 * 256 + 7}},
        {"the longest match of the first two chunks", 300, 0, {32, 40}},
        {"one byte longer", 300, 0, {33, 40}},
        {"a source one chunk back under a longer match", 300, 0, {40, 15}},
        {"a source less than a chunk back, wholly behind the match", 300, 0, {5, 10}},
        {"a source less than a chunk back, overlapping the match", 300, 0, {12, 10}},
        {"in the old window, two chunks and the match from its end", 300, 700 - 40, {8, 999}},
        {"in the old window, one byte closer to its end", 300, 700 - 39, {8, 999}},
        {"the longest match in the old window", 300, 700 - 200, {66, 999}},
        {"the longest match of four chunks", 300, 0, {64, 100}},
        {"one byte longer", 300, 0, {65, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(GetParam(), 7);
        pair.start_at(c.start);
        test::BitWriter w;
        std::mt19937 random(3);
        for (unsigned i = 0; i < c.literals; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
        put_match(w, c.match);
        for (unsigned i = 0; i < 200; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
        pair.decode(w.bytes(), static_cast<std::uint16_t>(c.literals + c.match.count + 200));
        // The same items, the track ending just after the match.
        pair.decode(w.bytes(), static_cast<std::uint16_t>(c.literals + c.match.count));
    }
}

// Runs of every length up to past the longest that one step takes, each
// before a match, and tracks that end at every byte of the last items: the
// runs that open a step, those that go on six at a time, and the end of the
// track within either.
TEST_P(MediumFastItems, LiteralRunsOfEveryLengthBeforeAMatch) {
    for (unsigned run = 0; run <= 14; ++run) {
        SCOPED_TRACE(run);
        Pair pair(GetParam(), 21 + run);
        std::mt19937 random(run);
        test::BitWriter w;
        unsigned produced = 0;
        while (produced < 2000) {
            for (unsigned i = 0; i < run; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
            const Match m{3 + static_cast<unsigned>(random() % 20), static_cast<unsigned>(random() % 3000)};
            put_match(w, m);
            produced += run + m.count;
        }
        for (unsigned end = produced - 40; end <= produced; ++end) pair.decode(w.bytes(), static_cast<std::uint16_t>(end));
    }
}

// The packed data ends before the track does: the fast steps stop where a
// refill would read past it, and the rest decodes from zero bits, which are
// matches of three bytes from one byte back.
TEST_P(MediumFastItems, PackedDataEndingWithinTheTrack) {
    // 32000 bytes of ones: 28444 literals 0xFF, then zero bits.
    Pair pair(GetParam(), 31);
    pair.decode(Bytes(TRACK_BUFFER_SIZE, 0xFF), 32000);
    // Five literals and a far match of three, 65 bits for 8 bytes, to the
    // packed buffer's end: steps whose run would refill near it.
    for (unsigned shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        test::BitWriter w;
        std::mt19937 random(shift);
        for (unsigned k = 0; k < shift; ++k) put_literal(w, 0x5A);
        while (w.bytes().size() < TRACK_BUFFER_SIZE) {
            for (unsigned i = 0; i < 5; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
            put_match(w, {3, 60 * 256 + static_cast<unsigned>(random() % 256)});
        }
        Bytes packed = w.bytes();
        packed.resize(TRACK_BUFFER_SIZE);
        pair.decode(packed, 32000);
    }
    // Packed data shorter than one refill's load, read in place.
    for (std::size_t size = 0; size <= 9; ++size) {
        SCOPED_TRACE(size);
        auto decoders = std::make_unique<Decoders>();
        start_archive(*decoders);
        test::ReferenceWindow reference;
        const Bytes packed(size, 0xB7);
        Bytes output(UNPACKED_BUFFER_SIZE, UNTOUCHED);
        ASSERT_EQ(GetParam().decode(*decoders, packed.data(), packed.size(), output.data(), 300), VRAX_OK);
        Bytes expected;
        test::reference_medium(reference, packed, 300, expected);
        expected.resize(output.size(), UNTOUCHED);
        EXPECT_EQ(output, expected);
        EXPECT_EQ(decoders->state.medium_pos, reference.medium_pos);
    }
}

// Items of every kind in random order: literals (`literal_share` sixteenths
// of the items, so that some tracks are long runs of literals as on a disk
// of packed data), short and long matches, near and far distances, over
// tracks of every length.
Bytes random_items(std::mt19937& random, std::size_t produce, unsigned literal_share) {
    test::BitWriter w;
    for (std::size_t made = 0; made < produce;) {
        if (random() % 16 < literal_share) {
            put_literal(w, static_cast<std::uint8_t>(random()));
            ++made;
            continue;
        }
        const unsigned kind = 4 + random() % 4;
        const unsigned count = kind == 7 ? 3 + random() % 64 : 3 + random() % 13;
        const unsigned distance = kind == 4 ? random() % 20 : kind == 5 ? random() % 2000 : random() % WINDOW;
        put_match(w, {count, distance});
        made += count;
    }
    return w.bytes();
}

TEST_P(MediumFastItems, RandomItemStreamsMatchThePlainDecoder) {
    Pair pair(GetParam(), 11);
    std::mt19937 random(12);
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        const auto length = static_cast<std::uint16_t>(round % 5 == 0 ? random() % 300 : random() % 32001);
        Bytes packed = random_items(random, length + random() % 100, round % 3 == 1 ? 15 : 8);
        // Some tracks run out of items: the rest decodes from zero bits.
        if (round % 7 == 3) packed.resize(packed.size() / 2);
        pair.decode(packed, length);
        if (round % 9 == 8) {
            reset_decoders(*pair.decoders);
            pair.reference = test::ReferenceWindow{pair.reference.history};
            std::fill_n(pair.reference.history.begin(), HISTORY_CLEAR_SIZE, 0);
        }
    }
}

}  // namespace
}  // namespace vrax
