#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "decoders/deep/deep_block_end.h"
#include "decoders/deep/deep_model.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"
#include "support/encoders.h"
#include "support/window_decoder_test.h"

namespace vrax {
namespace {

using test::BitWriter;
using test::put_position_code;
using test::Bytes;
using test::DeepEncoder;
using test::code_of;

constexpr unsigned WINDOW = 16384;
constexpr unsigned MASK = WINDOW - 1;
constexpr unsigned LEAF = DEEP_NODES;  // child entry of a leaf: LEAF + symbol




// Sibling order, weights that add up, links that agree both ways, every
// symbol on exactly one leaf.
void expect_consistent(const DeepModel& m) {
    EXPECT_EQ(m.freq[DEEP_NODES], 0xFFFF);
    EXPECT_EQ(m.parent[DEEP_ROOT], 0);
    std::vector<int> leaves(DEEP_SYMBOLS, 0);
    unsigned leaf_weight = 0;
    for (unsigned n = 0; n < DEEP_NODES; ++n) {
        if (n > 0) {
            ASSERT_LE(m.freq[n - 1], m.freq[n]) << n;
        }
        const unsigned c = m.child[n];
        if (c >= LEAF) {
            ASSERT_LT(c - LEAF, DEEP_SYMBOLS) << n;
            ASSERT_EQ(m.parent[c], n) << n;
            ++leaves[c - LEAF];
            leaf_weight += m.freq[n];
        } else {
            ASSERT_LT(c + 1, n) << n;
            ASSERT_EQ(m.parent[c], n) << n;
            ASSERT_EQ(m.parent[c + 1], n) << n;
            ASSERT_EQ(m.freq[n], m.freq[c] + m.freq[c + 1]) << n;
        }
    }
    for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) ASSERT_EQ(leaves[s], 1) << s;
    EXPECT_EQ(m.freq[DEEP_ROOT], leaf_weight);
}

class Deep : public test::WindowDecoderTest<WINDOW> {
protected:
    DecodeResult run(std::uint16_t length) override { return deep_decode(*decoders, packed.data(), packed.size(), output.data(), length); }

    DeepModel* model = &decoders->deep;
};

TEST_F(Deep, InitialModelCodes) {
    struct Case {
        unsigned symbol, code, bits;
    };
    // Symbols 116 to 313 take the 8-bit codes 0 to 197, symbols 0 to 115
    // the 9-bit codes 396 to 511.
    const Case cases[] = {{0x74, 0, 8}, {0xFF, 139, 8}, {0x73, 511, 9}, {0x00, 396, 9}, {0x41, 461, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        SetUp();
        BitWriter w;
        w.put(c.code, c.bits);
        EXPECT_EQ(decode(w.bytes(), 1, 1), Bytes{static_cast<std::uint8_t>(c.symbol)});
        EXPECT_FALSE(state.deep_needs_init);
        // Weight 2 now: it has changed place with the last leaf of weight 1.
        EXPECT_EQ(model->parent[LEAF + c.symbol], 313);
        expect_consistent(*model);
    }
}

TEST_F(Deep, LengthZeroStillBuildsTheModel) {
    std::fill_n(model->freq, DEEP_NODES + 1, 7);
    EXPECT_EQ(decode({0xFF}, 0, 0), Bytes{});
    EXPECT_FALSE(state.deep_needs_init);
    EXPECT_EQ(state.deep_pos, (16324 + 60) & MASK);
    for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) EXPECT_EQ(code_of(*model, s).size(), s >= 116 ? 8u : 9u) << s;
    EXPECT_EQ(model->freq[DEEP_ROOT], DEEP_SYMBOLS);
    expect_consistent(*model);
}

TEST_F(Deep, WorkedTrack) {
    const Bytes abc = {0x61, 0x62, 0x63};
    EXPECT_EQ(decode({0xF6, 0xFB, 0xBD, 0xF2, 0x40, 0x08}, 12, 12),
              test::concat({abc, abc, abc, abc}));
    EXPECT_EQ(state.deep_pos, 12);
    for (unsigned k = 0; k < 12; ++k) EXPECT_EQ(history()[(16324 + k) & MASK], abc[k % 3]) << k;
    EXPECT_EQ(model->freq[DEEP_ROOT], DEEP_SYMBOLS + 4);
    expect_consistent(*model);
}


TEST_F(Deep, SecondTrackContinuesTheModel) {
    decode({0xF6, 0xFB, 0xBD, 0xF2, 0x40, 0x08}, 12, 12);
    ASSERT_EQ(state.deep_pos, 12);

    // The worked track's items bring the encoder's model to the same state.
    DeepEncoder encoder;
    encoder.start_track();
    for (std::uint8_t b : {0x61, 0x62, 0x63}) encoder.literal(b);
    encoder.match(9, 2);
    encoder.finish();
    // 'a' again at 12, then the first track's first bytes: index 16324 is
    // then 73 bytes back (d = 72).
    encoder.start_track();
    encoder.literal(0x61);
    encoder.match(3, 72);
    const Bytes second = encoder.finish();

    EXPECT_EQ(decode(second, 4, 4), (Bytes{0x61, 0x61, 0x62, 0x63}));
    EXPECT_EQ(state.deep_pos, 12 + 4 + 60);
    expect_consistent(*model);

    // From a fresh model the same bits mean something else.
    SetUp();
    EXPECT_NE(decode(second, 4, 4), (Bytes{0x61, 0x61, 0x62, 0x63}));
}

TEST_F(Deep, LongestMatchOneByteBeforeLengthRunsOn) {
    DeepEncoder encoder;
    encoder.start_track();
    for (unsigned k = 0; k < 9; ++k) encoder.literal(static_cast<std::uint8_t>('0' + k));
    encoder.match(60, 4);
    const Bytes coded = encoder.finish();
    EXPECT_EQ(decode(coded, 10, 69), encoder.track());
    EXPECT_EQ(state.deep_pos, encoder.pos());
    EXPECT_EQ(window(), encoder.window());
}

TEST_F(Deep, RebuildAtRootWeight0x8000HalvesTheLeaves) {
    const Bytes noise = test::sample_bytes(4096, 77);
    std::size_t offset = 0;
    // One symbol per call, until the root weight reaches the limit.
    while (model->freq[DEEP_ROOT] != DEEP_FREQ_LIMIT) {
        ASSERT_EQ(deep_decode(*decoders, noise.data() + offset, 16, output.data(), 1), VRAX_OK);
        offset = (offset + 5) % (noise.size() - 16);
    }
    expect_consistent(*model);
    const DeepModel before = *model;
    std::vector<unsigned> old_weight(DEEP_SYMBOLS);
    for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) old_weight[s] = before.freq[before.parent[LEAF + s]];

    // The next symbol is read with the old tree, then the model is rebuilt
    // before its weight is counted.
    BitWriter w;
    for (unsigned bit : code_of(before, 0x41)) w.put(bit, 1);
    EXPECT_EQ(decode(w.bytes(), 1, 1), Bytes{0x41});
    expect_consistent(*model);
    unsigned halves = 0;
    for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) {
        const unsigned weight = model->freq[model->parent[LEAF + s]];
        EXPECT_EQ(weight, (old_weight[s] + 1) / 2 + (s == 0x41 ? 1 : 0)) << s;
        halves += (old_weight[s] + 1) / 2;
    }
    EXPECT_EQ(model->freq[DEEP_ROOT], halves + 1);
}

// Literals and matches of every length, near and far, into earlier tracks
// and the window tail that a reset keeps; enough symbols before the reset
// for the model to be rebuilt once.
TEST_F(Deep, TracksOfItemsDecodeBack) {
    std::mt19937 random(31);
    DeepEncoder encoder;
    struct Track {
        std::size_t size;
        bool reset_after;
    };
    const Track tracks[] = {{6000, false},  {32000, false}, {1, false},    {32000, false},
                            {32000, false}, {20000, true},  {30000, false}, {500, false}};
    std::size_t total = 0;
    unsigned root_weight = 0;
    bool rebuilt = false;
    for (const Track& track : tracks) {
        SCOPED_TRACE(total);
        encoder.start_track();
        while (encoder.track().size() < track.size) {
            const std::size_t left = track.size - encoder.track().size();
            const unsigned kind = random() % 20;
            if (kind < 16 || left < 3) {
                encoder.literal(static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 'a' + random() % 8));
                continue;
            }
            const unsigned longest = static_cast<unsigned>(std::min<std::size_t>(60, left));
            const unsigned length =
                kind == 19 ? 3 + random() % (longest - 2) : std::min<unsigned>(3 + random() % 6, longest);
            const unsigned distance = kind == 16 ? random() % 8 : kind == 17 ? random() % 300 : random() % WINDOW;
            encoder.match(length, distance);
        }
        const Bytes coded = encoder.finish();
        ASSERT_LE(coded.size(), TRACK_BUFFER_SIZE);
        ASSERT_EQ(decode(coded, static_cast<std::uint16_t>(track.size), track.size), encoder.track());
        EXPECT_EQ(state.deep_pos, encoder.pos());
        ASSERT_EQ(window(), encoder.window());
        total += track.size;
        rebuilt = rebuilt || model->freq[DEEP_ROOT] < root_weight;
        root_weight = model->freq[DEEP_ROOT];
        if (track.reset_after) {
            reset_decoders(*decoders);
            encoder.reset();
            root_weight = 0;
        }
    }
    expect_consistent(*model);
    EXPECT_TRUE(rebuilt);
}

// Noise and damaged tracks: whatever the bits, the decoder stays inside its
// buffers and the model stays a proper code tree.
TEST_F(Deep, DamagedInputStaysInsideTheBuffers) {
    std::mt19937 random(12);
    DeepEncoder encoder;
    encoder.start_track();
    const Bytes text = test::sample_bytes(20000, 13, true);
    for (std::uint8_t b : text) encoder.literal(b);
    const Bytes coded = encoder.finish();
    for (int round = 0; round < 8; ++round) {
        load_damaged(coded, round, random, 300);
        if (round % 4 == 1) reset_decoders(*decoders);
        EXPECT_EQ(run(32000), 0);
        EXPECT_LT(state.deep_pos, WINDOW);
        expect_consistent(*model);
    }
}

// The whole-model check that the checking builds run at each DEEP track's
// start and end: it holds on a model that tracks have shaped, and each kind
// of damage makes it fail.
TEST_F(Deep, SoundnessCheckTellsEachBrokenInvariant) {
    ASSERT_EQ(run(32000), 0);  // zero bits: a model that has adapted
    ASSERT_TRUE(deep_model_is_sound(*model));
    const unsigned leaf = model->parent[LEAF + 0x41];
    const unsigned internal = model->parent[leaf];
    struct Damage {
        const char* name;
        void (*apply)(DeepModel&, unsigned leaf, unsigned internal);
    };
    const Damage damages[] = {
        {"sentinel", [](DeepModel& m, unsigned, unsigned) { m.freq[DEEP_NODES] = 0x8000; }},
        {"spare's sentinel", [](DeepModel& m, unsigned, unsigned) { m.freq[DEEP_NODES + 2] = 0; }},
        {"root's parent", [](DeepModel& m, unsigned, unsigned) { m.parent[DEEP_ROOT] = 5; }},
        {"order", [](DeepModel& m, unsigned, unsigned) { std::swap(m.freq[0], m.freq[DEEP_NODES - 2]); }},
        {"sum", [](DeepModel& m, unsigned, unsigned n) { ++m.freq[n]; }},
        {"parent link", [](DeepModel& m, unsigned l, unsigned) { m.parent[m.child[l]] ^= 1; }},
        {"leaf symbol", [](DeepModel& m, unsigned l, unsigned) { m.child[l] = DEEP_LEAF + DEEP_SYMBOLS; }},
        {"top entry", [](DeepModel& m, unsigned, unsigned) { m.top[DEEP_TOP_LEVEL + 3] ^= 1; }},
    };
    for (const Damage& d : damages) {
        DeepModel broken = *model;
        d.apply(broken, leaf, internal);
        EXPECT_FALSE(deep_model_is_sound(broken)) << d.name;
    }
}

// The vector scan for the end of a block of equal weights against the plain
// one, on ordered weights (as the model keeps them) and on disordered ones,
// from every start up to the sentinel.
TEST(DeepBlockEnd, FindsWhatThePlainScanFinds) {
    std::mt19937 random(41);
    auto model = std::make_unique<DeepModel>();
    for (int round = 0; round < 200; ++round) {
        std::uint16_t* freq = model->freq;
        for (unsigned n = 0; n < DEEP_NODES; ++n) freq[n] = static_cast<std::uint16_t>(random() % (round % 3 == 0 ? 8 : 0x9000));
        if (round % 2 == 0) std::sort(freq, freq + DEEP_NODES);
        freq[DEEP_NODES] = 0xFFFF;
        for (unsigned n = DEEP_NODES + 1; n < std::size(model->freq); ++n) freq[n] = static_cast<std::uint16_t>(random());
        for (unsigned from = 0; from <= DEEP_NODES; from += 1 + random() % 5) {
            const auto k = static_cast<std::uint16_t>(round % 7 == 0 ? 0xFFFF : random() % 0x9001);
            unsigned plain = from;
            while (freq[plain] < k) ++plain;
            ASSERT_EQ(deep_block_end(*model, from, k), plain) << round << " " << from << " " << k;
        }
    }
}

}  // namespace
}  // namespace vrax
