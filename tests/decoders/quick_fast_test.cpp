// QUICK's fast items against the plain decoder of the format: matches at
// each edge of the fast items (the old window laid out before the track's
// first bytes, around the window's end and into the track, overlaps, the
// track lengths where the fast items start), literal runs, tracks that read
// past the packed buffer, and long streams of random and damaged items, with
// the state carried from track to track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/quick_impl.h"
#include "support/bit_writer.h"
#include "support/reference_window_decoders.h"
#include "support/window_pair.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned WINDOW = 256;
using test::UNTOUCHED;

struct Match {
    unsigned count;     // 2 to 5
    unsigned distance;  // the coded distance, 0 to 255: the source lies distance + 1 back
};

void put_literal(test::BitWriter& w, std::uint8_t value) {
    w.put(1, 1);
    w.put(value, 8);
}

void put_match(test::BitWriter& w, const Match& m) {
    w.put(0, 1);
    w.put(m.count - 2, 2);
    w.put(m.distance, 8);
}

// Each test runs on every build of the decoder's loops that the processor
// can run.
struct Build {
    const char* name;
    test::WindowMode mode;
};

Build build(const char* name, DecodeResult (*decode)(Decoders&, const std::uint8_t*, std::size_t, std::uint8_t*,
                                                     std::uint16_t)) {
    test::WindowMode mode = test::QUICK_MODE;
    mode.decode = decode;
    return {name, mode};
}

std::vector<Build> builds() {
    std::vector<Build> all = {build("Portable", detail::quick_decode_portable)};
#ifdef VRAX_QUICK_WIDE
    if (cpu_features().bmi2) all.push_back(build("Bmi2", detail::quick_decode_bmi2));
    if (cpu_features().fast_pext) all.push_back(build("Pext", detail::quick_decode_pext));
#endif
    return all;
}

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class QuickFastItems : public ::testing::TestWithParam<Build> {};

struct Pair : test::WindowPair {
    Pair(const Build& build, std::uint32_t seed) : WindowPair(build.mode, seed) {}
};

TEST_P(QuickFastItems, MatchesAtTheEdgesOfTheFastItems) {
    struct Case {
        const char* name;
        unsigned literals;  // before the match
        std::uint16_t start;
        Match match;
    };
    // With `literals` literals first, the source of a match lies
    // `distance + 1 - literals` bytes before the track, at window slot
    // (start + literals - distance - 1) mod 256.
    const Case cases[] = {
        {"the first item, from the farthest byte", 0, 100, {5, 255}},
        {"the first item, from the last byte before the track", 0, 100, {2, 0}},
        {"in the old window, ending at its end", 10, 10, {5, 24}},
        {"around the old window's end", 10, 10, {5, 22}},
        {"from the old window's first slot", 0, 5, {5, 4}},
        {"from the old window into the track", 10, 40, {5, 11}},
        {"from the old window's last byte into the track", 10, 40, {5, 10}},
        {"from the track's first byte", 10, 40, {5, 9}},
        {"one window back, the last match of the head", 254, 7, {5, 255}},
        {"one window back, the first match after the head", 290, 7, {5, 255}},
        {"overlap of one byte back", 300, 0, {5, 0}},
        {"overlap of two bytes back", 300, 0, {5, 1}},
        {"overlap just short of the length", 300, 0, {5, 3}},
        {"no overlap: distance equals the length", 300, 0, {5, 4}},
        {"overlap in the head", 3, 0, {5, 1}},
        {"overlap in the head reaching into the old window", 1, 9, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(GetParam(), 7);
        pair.start_at(c.start);
        test::BitWriter w;
        std::mt19937 random(3);
        for (unsigned i = 0; i < c.literals; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
        put_match(w, c.match);
        for (unsigned i = 0; i < 400; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
        pair.decode(w.bytes(), static_cast<std::uint16_t>(c.literals + c.match.count + 400));
        // The same items, the track ending just after the match.
        pair.decode(w.bytes(), static_cast<std::uint16_t>(c.literals + c.match.count));
    }
}

// Items of every kind in random order: literals, matches of every length,
// near and far distances.
Bytes random_items(std::mt19937& random, std::size_t produce) {
    test::BitWriter w;
    for (std::size_t made = 0; made < produce;) {
        const unsigned kind = random() % 8;
        if (kind < 4) {
            put_literal(w, static_cast<std::uint8_t>(random()));
            ++made;
            continue;
        }
        const unsigned count = 2 + random() % 4;
        const unsigned distance = kind == 4 ? random() % 6 : random() % WINDOW;
        put_match(w, {count, distance});
        made += count;
    }
    return w.bytes();
}

TEST_P(QuickFastItems, TrackLengthsAroundTheStartOfTheFastItems) {
    Pair pair(GetParam(), 5);
    std::mt19937 random(6);
    for (unsigned length = 250; length < 320; ++length) {
        SCOPED_TRACE(length);
        pair.decode(random_items(random, length + 10), static_cast<std::uint16_t>(length));
    }
    // Short tracks, and the lengths around the room that the fast items need
    // before the track's end.
    for (unsigned length : {0u, 1u, 2u, 22u, 23u, 24u, 27u, 28u, 29u, 32000u}) {
        SCOPED_TRACE(length);
        pair.decode(random_items(random, length + 10), static_cast<std::uint16_t>(length));
    }
}

// Stretches where nearly every item is a literal, which the decoder takes in
// runs, between stretches of mixed items: runs of every length around the
// longest it takes at once, each ended by a match of any kind (overlapping
// ones too), and the switches between the two kinds of stretch at many
// points of a track.
TEST_P(QuickFastItems, LiteralStretchesBetweenMixedOnesMatchThePlainDecoder) {
    Pair pair(GetParam(), 15);
    std::mt19937 random(16);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        test::BitWriter w;
        std::size_t made = 0;
        while (made < TRACK_BUFFER_SIZE + 100) {
            const std::size_t stretch = 64 + random() % 2000;
            const bool dense = random() % 2 == 0;
            for (std::size_t end = made + stretch; made < end;) {
                const unsigned run = dense ? random() % 13 : random() % 2;
                for (unsigned i = 0; i < run; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
                const unsigned count = 2 + random() % 4;
                const auto distance = static_cast<unsigned>(random() % 4 == 0 ? random() % 6 : random() % WINDOW);
                put_match(w, {count, distance});
                made += run + count;
            }
        }
        const auto length = static_cast<std::uint16_t>(round % 3 == 0 ? TRACK_BUFFER_SIZE : 300 + random() % 31700);
        pair.decode(w.bytes(), length);
    }
}

// Every length of literal run up to past the longest the decoder takes at
// once, each before every kind of match (overlapping by each distance, far,
// at the window's far end) and before another run, so that each run length
// meets each way a run can end, at each offset of the output word.
TEST_P(QuickFastItems, LiteralRunsOfEveryLengthBeforeEachKindOfMatch) {
    const Match matches[] = {{5, 0}, {5, 1}, {4, 2}, {5, 3}, {5, 4}, {2, 0}, {3, 9}, {2, 255}, {5, 200}};
    Pair pair(GetParam(), 21);
    std::mt19937 random(22);
    test::BitWriter w;
    std::size_t made = 0;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (unsigned run = 0; run <= 14; ++run)
            for (const Match& m : matches) {
                for (unsigned i = 0; i < run; ++i) put_literal(w, static_cast<std::uint8_t>(random()));
                put_match(w, m);
                made += run + m.count;
            }
    ASSERT_LT(made, TRACK_BUFFER_SIZE);
    pair.decode(w.bytes(), static_cast<std::uint16_t>(made));
    // And the track cut at every point of the first runs.
    for (std::size_t length = 300; length < 400; ++length) pair.decode(w.bytes(), static_cast<std::uint16_t>(length));
}

// Literals only, 9 bits a byte, so that a long track reads past the end of
// the packed buffer: the end falls at each point of the fast items' rounds,
// and the rest of the track decodes from zero bits.
TEST_P(QuickFastItems, TracksThatReadPastThePackedBuffer) {
    Pair pair(GetParam(), 13);
    std::mt19937 random(14);
    test::BitWriter w;
    for (std::size_t bits = 0; bits < 8 * TRACK_BUFFER_SIZE; bits += 9) put_literal(w, static_cast<std::uint8_t>(random()));
    const Bytes packed = w.bytes();
    const unsigned literals_in_buffer = 8 * TRACK_BUFFER_SIZE / 9;
    for (unsigned length = literals_in_buffer - 40; length < literals_in_buffer + 10; ++length) {
        SCOPED_TRACE(length);
        pair.decode(packed, static_cast<std::uint16_t>(length));
    }
    pair.decode(packed, static_cast<std::uint16_t>(TRACK_BUFFER_SIZE));
}

TEST_P(QuickFastItems, RandomAndDamagedItemStreamsMatchThePlainDecoder) {
    Pair pair(GetParam(), 11);
    std::mt19937 random(12);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const auto length = static_cast<std::uint16_t>(round % 5 == 0 ? random() % 600 : random() % 32001);
        Bytes packed = random_items(random, length + random() % 100);
        // Some tracks run out of items: the rest decodes from zero bits.
        if (round % 7 == 3) packed.resize(packed.size() / 2);
        // Some are noise, some have bits flipped.
        if (round % 11 == 5)
            for (auto& b : packed) b = static_cast<std::uint8_t>(random());
        if (round % 4 == 1)
            for (int flip = 0; flip < 20 && !packed.empty(); ++flip)
                packed[random() % packed.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        pair.decode(packed, length);
        if (round % 9 == 8) {
            reset_decoders(*pair.decoders);
            pair.reference = test::ReferenceWindow{pair.reference.history};
            std::fill_n(pair.reference.history.begin(), HISTORY_CLEAR_SIZE, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, QuickFastItems, ::testing::ValuesIn(builds()),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrax
