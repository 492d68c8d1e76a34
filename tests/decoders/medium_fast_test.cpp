// MEDIUM's one-lookup items against the plain decoder of the format: the
// matches at each edge of the fast items (the look-ahead that holds both
// codes, the longest match it takes, overlaps, the old window's end, a
// source running from the old window into the track), and long streams of
// random items, with the state carried from track to track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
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

struct Pair : test::WindowPair {
    explicit Pair(std::uint32_t seed) : WindowPair(test::MEDIUM_MODE, seed) {}
};

TEST(MediumFastItems, MatchesAtTheEdgesOfTheFastItems) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(7);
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

TEST(MediumFastItems, RandomItemStreamsMatchThePlainDecoder) {
    Pair pair(11);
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
