// DEEP against a plain decoder written here: the adaptive tree walked one bit
// at a time and updated from the leaf up through the parent links, the
// window a ring written byte by byte. Streams of random symbols coded with
// the plain model, noise and damaged streams go through decode_track over
// many tracks; after each one the output, the state left for the next track
// and the model's weights and links must be the same, and the decoder's
// look-up of the top levels must describe its tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"

namespace vrax {
namespace {

using test::BitWriter;
using test::Bytes;

constexpr unsigned WINDOW = 16384;
constexpr unsigned MASK = WINDOW - 1;
constexpr unsigned LEAF = DEEP_NODES;

class PlainDeep {
public:
    std::uint16_t freq[DEEP_NODES + 1];
    std::uint16_t child[DEEP_NODES];
    std::uint16_t parent[DEEP_NODES + DEEP_SYMBOLS];
    bool needs_init = true;
    unsigned pos = DEEP_START;
    Bytes ring = Bytes(WINDOW, 0);
    // The unpacked buffer as decode_track leaves it.
    Bytes unpacked = Bytes(UNPACKED_BUFFER_SIZE, 0);

    void reset() {
        pos = DEEP_START;
        needs_init = true;
        std::fill(ring.begin(), ring.begin() + HISTORY_CLEAR_SIZE, 0);
    }

    // The code of `symbol` in the tree as it stands, first bit first.
    std::vector<unsigned> code(unsigned symbol) const {
        std::vector<unsigned> bits;
        for (unsigned n = parent[LEAF + symbol]; n != DEEP_ROOT; n = parent[n]) bits.push_back(n - child[parent[n]]);
        std::reverse(bits.begin(), bits.end());
        return bits;
    }

    void init() {
        for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) {
            freq[s] = 1;
            child[s] = static_cast<std::uint16_t>(LEAF + s);
            parent[LEAF + s] = static_cast<std::uint16_t>(s);
        }
        for (unsigned i = 0, j = DEEP_SYMBOLS; j < DEEP_NODES; ++j, i += 2) {
            freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
            child[j] = static_cast<std::uint16_t>(i);
            parent[i] = parent[i + 1] = static_cast<std::uint16_t>(j);
        }
        freq[DEEP_NODES] = 0xFFFF;
        parent[DEEP_ROOT] = 0;
    }

    void rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < DEEP_NODES; ++i) {
            if (child[i] >= LEAF) {
                freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
                child[j] = child[i];
                ++j;
            }
        }
        for (unsigned i = 0, j = DEEP_SYMBOLS; j < DEEP_NODES; ++j, i += 2) {
            const auto f = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
            unsigned k = j;
            while (k > 0 && f < freq[k - 1]) --k;
            for (unsigned n = j; n > k; --n) {
                freq[n] = freq[n - 1];
                child[n] = child[n - 1];
            }
            freq[k] = f;
            child[k] = static_cast<std::uint16_t>(i);
        }
        for (unsigned i = 0; i < DEEP_NODES; ++i) {
            parent[child[i]] = static_cast<std::uint16_t>(i);
            if (child[i] < LEAF) parent[child[i] + 1] = static_cast<std::uint16_t>(i);
        }
    }

    // Counts the symbol whose leaf sits at node x.
    void update(unsigned x) {
        if (freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) {
            const unsigned symbol = child[x] - LEAF;
            rebuild();
            x = parent[LEAF + symbol];
        }
        for (;;) {
            const auto k = static_cast<std::uint16_t>(freq[x] + 1);
            freq[x] = k;
            if (freq[x + 1] < k) {
                unsigned y = x + 1;
                while (freq[y + 1] < k) ++y;
                freq[x] = freq[y];
                freq[y] = k;
                const unsigned i = child[x];
                const unsigned j = child[y];
                parent[i] = static_cast<std::uint16_t>(y);
                if (i < LEAF) parent[i + 1] = static_cast<std::uint16_t>(y);
                parent[j] = static_cast<std::uint16_t>(x);
                if (j < LEAF) parent[j + 1] = static_cast<std::uint16_t>(x);
                child[y] = static_cast<std::uint16_t>(i);
                child[x] = static_cast<std::uint16_t>(j);
                x = y;
            }
            if (x == DEEP_ROOT) return;
            x = parent[x];
        }
    }

    // One track of deep_decode: the bytes it produces.
    Bytes decode(const Bytes& packed, std::uint16_t length) {
        if (needs_init) {
            init();
            needs_init = false;
        }
        std::size_t at = 0;  // bit index
        auto bit = [&] {
            const unsigned b = at / 8 < packed.size() ? (packed[at / 8] >> (7 - at % 8)) & 1 : 0;
            ++at;
            return b;
        };
        Bytes out;
        while (out.size() < length) {
            unsigned node = DEEP_ROOT;
            unsigned depth = 0;
            do {
                node = child[node] + bit();
                ++depth;
            } while (child[node] < LEAF && depth < 40);
            if (child[node] < LEAF) {
                update(parent[LEAF]);  // as if symbol 0 came
                out.push_back(0);
                continue;
            }
            const unsigned symbol = child[node] - LEAF;
            update(node);
            if (symbol < 256) {
                out.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            unsigned code = 0, bits = 0, high = 0;
            for (;;) {
                code = code << 1 | bit();
                ++bits;
                const auto* r = std::find_if(std::begin(test::CODE_RANGES), std::end(test::CODE_RANGES),
                                             [&](const test::CodeRange& c) {
                                                 return c.bits == bits && code >= c.first_code &&
                                                        code <= c.first_code + c.last_value - c.first_value;
                                             });
                if (r != std::end(test::CODE_RANGES)) {
                    high = r->first_value + code - r->first_code;
                    break;
                }
            }
            unsigned low = 0;
            for (int k = 0; k < 8; ++k) low = low << 1 | bit();
            const std::size_t back = (high << 8 | low) + 1;
            for (unsigned k = 0; k < symbol - 253; ++k)
                out.push_back(back <= out.size() ? out[out.size() - back] : ring[(pos + out.size() - back) & MASK]);
        }
        for (std::size_t k = 0; k < out.size(); ++k) ring[(pos + k) & MASK] = out[k];
        pos = (pos + out.size() + 60) & MASK;
        return out;
    }

    // decode_track for a DEEP track.
    DecodeResult decode_track(const Bytes& packed, std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cflag) {
        const Bytes out = decode(packed, Rlength);
        std::copy(out.begin(), out.end(), unpacked.begin());
        Bytes expanded(TRACK_BUFFER_SIZE);
        if (rle_expand(unpacked.data(), TRACK_BUFFER_SIZE, expanded.data(), Ulength) != VRAX_OK) return VRAX_UNPACK_ERROR;
        std::copy(expanded.begin(), expanded.begin() + Ulength, unpacked.begin());
        if ((Cflag & CFLAG_KEEP_STATE) == 0) reset();
        return VRAX_OK;
    }
};

// The real decoders and the plain one side by side, from the start of an
// archive.
class DeepReference : public ::testing::Test {
protected:
    void SetUp() override { start_archive(*decoders); }

    void run_track(const Bytes& data, std::uint16_t Rlength, std::uint16_t Ulength, std::uint8_t Cflag) {
        Bytes packed = data;
        packed.resize(TRACK_BUFFER_SIZE, 0);
        const DecodeResult expected = plain->decode_track(packed, Rlength, Ulength, Cflag);
        const DecodeResult got = decode_track(*decoders, packed, unpacked, Rlength, Ulength, MODE_DEEP, Cflag);
        ASSERT_EQ(got, expected);
        ASSERT_EQ(unpacked, plain->unpacked);
        ASSERT_EQ(decoders->state.deep_pos, plain->pos);
        ASSERT_EQ(decoders->state.deep_needs_init, plain->needs_init);
        ASSERT_TRUE(std::equal(plain->ring.begin(), plain->ring.end(), settled_history(*decoders).begin()));
        if (!plain->needs_init) expect_same_model();
    }

    void expect_same_model() {
        const DeepModel& m = decoders->deep;
        ASSERT_TRUE(std::equal(std::begin(plain->freq), std::end(plain->freq), m.freq));
        ASSERT_TRUE(std::equal(std::begin(plain->child), std::end(plain->child), m.child));
        ASSERT_TRUE(std::equal(std::begin(plain->parent), std::end(plain->parent), m.parent));
        expect_top_levels_agree(m);
    }

    // The look-up of the top levels describes the tree: each node down to
    // the last top level at its heap index, the leaves above it over their
    // whole range of the last level and each level between on its spare
    // weight, every node below it without an index.
    static void expect_top_levels_agree(const DeepModel& m) {
        std::vector<unsigned> index(DEEP_NODES, 0);
        struct Item {
            unsigned node, h, depth;
        };
        std::vector<Item> todo = {{DEEP_ROOT, 1, 0}};
        while (!todo.empty()) {
            const Item it = todo.back();
            todo.pop_back();
            index[it.node] = it.h;
            const unsigned entry = it.node | it.depth << DEEP_TOP_NODE_BITS;
            ASSERT_EQ(m.top[it.h], entry) << it.node;
            const unsigned c = m.child[it.node];
            if (it.depth == DEEP_TOP_BITS) continue;
            if (c >= LEAF) {
                for (unsigned depth = it.depth + 1; depth <= DEEP_TOP_BITS; ++depth) {
                    const unsigned shift = depth - it.depth;
                    const unsigned spare = DEEP_NODES + 2 * depth - 1;
                    for (unsigned e = it.h << shift; e < (it.h + 1) << shift; ++e)
                        ASSERT_EQ(m.top[e], depth == DEEP_TOP_BITS ? entry : spare) << e;
                    ASSERT_EQ(m.freq[spare + 1], 0xFFFF);
                }
                continue;
            }
            todo.push_back({c, 2 * it.h, it.depth + 1});
            todo.push_back({c + 1, 2 * it.h + 1, it.depth + 1});
        }
        for (unsigned n = 0; n < DEEP_NODES; ++n) ASSERT_EQ(m.top_index[n], index[n]) << n;
        // Above the root, a spare weight.
        ASSERT_EQ(m.freq[(m.top[0] % (1u << DEEP_TOP_NODE_BITS)) + 1], 0xFFFF);
        ASSERT_GT(m.top[0] % (1u << DEEP_TOP_NODE_BITS), DEEP_NODES);
    }

    // A track of `count` symbols drawn by `draw`, coded with the plain
    // model as it will stand; the plain model is left as it was. Matches
    // reach anywhere in the window, or as far back as `back` says (1 to
    // 256 bytes).
    Bytes code_track(unsigned count, std::uint16_t& Rlength, const std::function<unsigned()>& draw,
                     std::mt19937& random, const std::function<unsigned()>& back = {}) {
        auto scratch = std::make_unique<PlainDeep>(*plain);
        if (scratch->needs_init) {
            scratch->init();
            scratch->needs_init = false;
        }
        BitWriter w;
        std::size_t produced = 0;
        for (unsigned n = 0; n < count && produced < TRACK_BUFFER_SIZE - 64; ++n) {
            const unsigned symbol = draw();
            for (unsigned b : scratch->code(symbol)) w.put(b, 1);
            scratch->update(scratch->parent[LEAF + symbol]);
            if (symbol < 256) {
                ++produced;
            } else if (back) {
                test::put_position_code(w, 0);
                w.put(back() - 1, 8);
                produced += symbol - 253;
            } else {
                test::put_position_code(w, random() % 64);
                w.put(random() % 256, 8);
                produced += symbol - 253;
            }
        }
        Rlength = static_cast<std::uint16_t>(produced);
        return w.bytes();
    }

    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    std::unique_ptr<PlainDeep> plain = std::make_unique<PlainDeep>();
    Bytes unpacked = Bytes(UNPACKED_BUFFER_SIZE, 0);
};

// Symbol streams of several shapes: even, skewed towards a few symbols (long
// codes for the rest, many moves near the root), literals only (the model
// is rebuilt), matches only. Most tracks carry the state on; some reset it.
TEST_F(DeepReference, CodedTracksMatchThePlainDecoder) {
    std::mt19937 random(5);
    std::geometric_distribution<unsigned> steep(0.3), gentle(0.02);
    const std::function<unsigned()> shapes[] = {
        [&] { return static_cast<unsigned>(random() % DEEP_SYMBOLS); },
        [&] { return std::min(steep(random), DEEP_SYMBOLS - 1); },
        [&] { return (std::min(gentle(random), 255u) * 37) % 256; },
        [&] { return static_cast<unsigned>(256 + random() % 58); },
        [&] { return random() % 3 == 0 ? 256 + random() % 8 : 'a' + steep(random) % 26; },
    };
    unsigned rebuilds = 0, longest = 0;
    for (int track = 0; track < 40; ++track) {
        SCOPED_TRACE(track);
        const auto& draw = shapes[static_cast<unsigned>(track) % std::size(shapes)];
        std::uint16_t Rlength = 0;
        const Bytes coded = code_track(random() % 4 == 0 ? 40 : 30000, Rlength, draw, random);
        const unsigned root_before = plain->needs_init ? 0 : plain->freq[DEEP_ROOT];
        // Ulength 0: the run-length pass always succeeds.
        const std::uint8_t Cflag = track % 9 == 8 ? 0 : CFLAG_KEEP_STATE;
        run_track(coded, Rlength, 0, Cflag);
        if (plain->needs_init) continue;
        rebuilds += plain->freq[DEEP_ROOT] < root_before;
        for (unsigned s = 0; s < DEEP_SYMBOLS; ++s)
            longest = std::max(longest, static_cast<unsigned>(plain->code(s).size()));
    }
    EXPECT_GE(rebuilds, 3u);
    EXPECT_GE(longest, 16u);
}

// Matches from a few bytes back, of every length (many of them overlapping
// the bytes they write), some from before the track, and tracks whose end
// falls within their last match.
TEST_F(DeepReference, NearMatchesMatchThePlainDecoder) {
    std::mt19937 random(13);
    const auto draw = [&] { return static_cast<unsigned>(random() % 3 == 0 ? random() % 256 : 256 + random() % 58); };
    struct Case {
        unsigned near, symbols;
    };
    const Case cases[] = {{1, 2000}, {4, 2000}, {15, 2000}, {16, 2000}, {17, 2000}, {24, 3000}, {200, 3000}, {40, 6}};
    for (const Case& c : cases) {
        const std::function<unsigned()> back = [&] { return 1 + static_cast<unsigned>(random() % c.near); };
        for (unsigned track = 0; track < 4; ++track) {
            SCOPED_TRACE(::testing::Message() << c.near << " " << track);
            std::uint16_t Rlength = 0;
            const Bytes coded = code_track(c.symbols, Rlength, draw, random, back);
            // Short by a byte or two: the track ends within its last match.
            Rlength = static_cast<std::uint16_t>(std::max<int>(1, Rlength - static_cast<int>(track % 3)));
            run_track(coded, Rlength, 0, CFLAG_KEEP_STATE);
        }
    }
}

// A match that ends a few bytes before the track does: whatever its length,
// the bytes behind the track's end keep what the track before left there.
TEST_F(DeepReference, MatchesCloseToTheTrackEndLeaveTheBytesBehindIt) {
    std::mt19937 random(17);
    // A track of the same bytes all through first, so that the bytes
    // behind the shorter tracks after it are known.
    std::uint16_t Rlength = 0;
    const Bytes fill = code_track(TRACK_BUFFER_SIZE - 100, Rlength, [] { return 0x5Au; }, random);
    run_track(fill, Rlength, 0, CFLAG_KEEP_STATE);
    for (const unsigned count : {3u, 15u, 16u, 17u, 18u, 31u, 33u, 34u, 49u, 50u, 60u}) {
        for (unsigned after = 0; after <= 16; ++after) {
            SCOPED_TRACE(::testing::Message() << count << " " << after);
            // 20 literals, a match of `count` bytes from 16 back, `after` literals.
            unsigned item = 0;
            const auto script = [&] {
                const unsigned n = item++;
                return n == 20 ? 253 + count : 'a' + n % 7;
            };
            const Bytes coded = code_track(21 + after, Rlength, script, random, [] { return 16u; });
            run_track(coded, Rlength, 0, CFLAG_KEEP_STATE);
        }
    }
}

// The counts of the levels nearest the root are held back for a while; each
// of these streams pushes some node up against them: long runs of one
// symbol (a leaf climbing to the root's children and being overtaken
// again), two symbols taking turns (neighbours of nearly the same weight
// near the root), a few symbols among many rare ones, runs of matches, and
// tracks that end with the root weight exactly at the rebuild limit, so that
// the next track rebuilds before its first update. The state carries on
// across every track.
TEST_F(DeepReference, StreamsThatPushAgainstTheUpperLevelsMatchThePlainDecoder) {
    std::mt19937 random(17);
    std::geometric_distribution<unsigned> run_length(0.002), steep(0.5);
    unsigned current = 'e', left = 0, pair = 'e', turn = 0;
    const std::function<unsigned()> shapes[] = {
        // Runs of one symbol, mostly long, now and then a match or a rare one.
        [&] {
            if (left == 0) {
                current = random() % 4 == 0 ? 256 + random() % 58 : random() % 256;
                left = 1 + run_length(random);
            }
            --left;
            return random() % 64 == 0 ? static_cast<unsigned>(random() % DEEP_SYMBOLS) : current;
        },
        // Two symbols in turn, switching pair now and then.
        [&] {
            if (random() % 5000 == 0) pair = random() % 200;
            turn ^= 1;
            return pair + turn;
        },
        // A handful of symbols carrying nearly everything.
        [&] { return random() % 50 == 0 ? static_cast<unsigned>(random() % DEEP_SYMBOLS) : 'a' + steep(random) % 6; },
        // Matches of a few lengths, literals in between.
        [&] { return random() % 4 == 0 ? static_cast<unsigned>(random() % 256) : 300 + steep(random) % 14; },
    };
    unsigned rebuilds = 0, at_limit = 0;
    for (int track = 0; track < 36; ++track) {
        SCOPED_TRACE(track);
        const auto& draw = shapes[static_cast<unsigned>(track / 3) % std::size(shapes)];
        // Every third track has exactly as many symbols as bring the root
        // to the limit, where the run of literals allows.
        unsigned count = 30000;
        if (track % 3 == 2 && !plain->needs_init) count = DEEP_FREQ_LIMIT - plain->freq[DEEP_ROOT];
        std::uint16_t Rlength = 0;
        const Bytes coded = code_track(count, Rlength, draw, random);
        const unsigned root_before = plain->needs_init ? 0 : plain->freq[DEEP_ROOT];
        run_track(coded, Rlength, 0, CFLAG_KEEP_STATE);
        rebuilds += plain->freq[DEEP_ROOT] < root_before;
        at_limit += plain->freq[DEEP_ROOT] == DEEP_FREQ_LIMIT;
    }
    EXPECT_GE(rebuilds, 10u);
    EXPECT_GE(at_limit, 3u);
}

// Noise, coded streams with flipped bits and tracks that run on into the
// zeros of the packed buffer: whatever the bits, the same bytes and model.
TEST_F(DeepReference, NoiseAndDamageMatchThePlainDecoder) {
    std::mt19937 random(9);
    for (int track = 0; track < 48; ++track) {
        SCOPED_TRACE(track);
        Bytes data;
        std::uint16_t Rlength = static_cast<std::uint16_t>(1 + random() % TRACK_BUFFER_SIZE);
        switch (track % 4) {
            case 0:
                data = test::sample_bytes(TRACK_BUFFER_SIZE, static_cast<std::uint32_t>(track));
                break;
            case 1:
                data = test::sample_bytes(40, static_cast<std::uint32_t>(track));
                break;
            default: {
                data = code_track(20000, Rlength, [&] { return static_cast<unsigned>(random() % 300); }, random);
                for (int flip = 0; flip < 1 + track % 7; ++flip)
                    data[random() % data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                if (track % 4 == 3)
                    Rlength = static_cast<std::uint16_t>(std::min<std::size_t>(Rlength + random() % 500, TRACK_BUFFER_SIZE));
                break;
            }
        }
        const std::uint16_t Ulength = track % 5 == 0 ? static_cast<std::uint16_t>(random() % 2000) : 0;
        const std::uint8_t Cflag = track % 11 == 10 ? 0 : CFLAG_KEEP_STATE;
        run_track(data, Rlength, Ulength, Cflag);
    }
}

}  // namespace
}  // namespace vrax
