#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/deep_block_end.h"
#include "decoders/position_code.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned DEEP_WINDOW = 16384;
constexpr unsigned DEEP_MASK = DEEP_WINDOW - 1;
constexpr unsigned DEEP_TRACK_STEP = 60;
constexpr unsigned DEEP_LITERALS = 256;
constexpr unsigned DEEP_MIN_MATCH = 3;
// A leaf's child entry is DEEP_NODES + its symbol.
constexpr unsigned DEEP_LEAF = DEEP_NODES;
// Weights of at most 0x8000 allow no code longer than about 22 bits; a walk
// that gets this deep can only mean a damaged model and is cut short. With
// the 16 bits of a distance it stays within one refill of the reader.
constexpr unsigned DEEP_MAX_DEPTH = 40;

void deep_init_model(DeepModel& m) {
    for (unsigned s = 0; s < DEEP_SYMBOLS; ++s) {
        m.freq[s] = 1;
        m.child[s] = static_cast<std::uint16_t>(DEEP_LEAF + s);
        m.parent[DEEP_LEAF + s] = static_cast<std::uint16_t>(s);
    }
    for (unsigned i = 0, j = DEEP_SYMBOLS; j < DEEP_NODES; ++j, i += 2) {
        m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
        m.child[j] = static_cast<std::uint16_t>(i);
        m.parent[i] = static_cast<std::uint16_t>(j);
        m.parent[i + 1] = static_cast<std::uint16_t>(j);
    }
    m.freq[DEEP_NODES] = 0xFFFF;
    m.parent[DEEP_ROOT] = 0;
}

// Halves every leaf weight (rounding up) and builds the tree afresh.
void deep_rebuild_model(DeepModel& m) {
    unsigned j = 0;
    for (unsigned i = 0; i < DEEP_NODES; ++i) {
        if (m.child[i] >= DEEP_LEAF) {
            m.freq[j] = static_cast<std::uint16_t>((m.freq[i] + 1u) / 2);
            m.child[j] = m.child[i];
            ++j;
        }
    }
    for (unsigned i = 0, j = DEEP_SYMBOLS; j < DEEP_NODES; ++j, i += 2) {
        const auto f = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
        unsigned k = j;
        while (k > 0 && f < m.freq[k - 1]) --k;
        std::memmove(&m.freq[k + 1], &m.freq[k], (j - k) * sizeof m.freq[0]);
        std::memmove(&m.child[k + 1], &m.child[k], (j - k) * sizeof m.child[0]);
        m.freq[k] = f;
        m.child[k] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0; i < DEEP_NODES; ++i) {
        const unsigned k = m.child[i];
        m.parent[k] = static_cast<std::uint16_t>(i);
        if (k < DEEP_LEAF) m.parent[k + 1] = static_cast<std::uint16_t>(i);
    }
}

// Node x, of the new weight k, has passed the nodes above it up to y, the
// last one lighter than k: the two positions exchange weights and subtrees.
inline void deep_move_up(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    m.freq[x] = m.freq[y];
    m.freq[y] = k;
    // A leaf has one parent entry, an internal node two children; writing
    // a leaf's entry twice spares a branch.
    const unsigned i = m.child[x];
    const unsigned j = m.child[y];
    m.parent[i] = static_cast<std::uint16_t>(y);
    m.parent[i + (i < DEEP_LEAF)] = static_cast<std::uint16_t>(y);
    m.parent[j] = static_cast<std::uint16_t>(x);
    m.parent[j + (j < DEEP_LEAF)] = static_cast<std::uint16_t>(x);
    m.child[y] = static_cast<std::uint16_t>(i);
    m.child[x] = static_cast<std::uint16_t>(j);
}

// Adds one to the weight of node x; when that breaks the order, node x
// moves past the nodes it now outweighs. Returns where the node now sits.
inline unsigned deep_increment(DeepModel& m, unsigned x) {
    const auto k = static_cast<std::uint16_t>(m.freq[x] + 1);
    m.freq[x] = k;
    if (m.freq[x + 1] >= k) return x;
    const unsigned y = deep_block_end(m, x + 2, k) - 1;
    deep_move_up(m, x, y, k);
    return y;
}

// Adds one to the weight of node x and of every node above it.
inline void deep_update_from(DeepModel& m, unsigned x) {
    for (;;) {
        x = deep_increment(m, x);
        // A parent always sits above its children; the root's parent entry
        // is 0, which ends the walk.
        const unsigned p = m.parent[x];
        if (p <= x) break;
        x = p;
    }
}

// The update after a symbol whose code led through path[0 .. depth - 1] (the
// nodes below the root, the leaf last). Until a node has to move, its parent
// is the node before it on the path, so the parent links need not be read.
inline void deep_update_model(DeepModel& m, unsigned symbol, const std::uint16_t* path,
                              unsigned depth) {
    if (m.freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) {
        deep_rebuild_model(m);
        deep_update_from(m, m.parent[DEEP_LEAF + symbol]);
        return;
    }
    while (depth > 0) {
        const unsigned x = path[--depth];
        const unsigned y = deep_increment(m, x);
        if (y != x) {
            const unsigned p = m.parent[y];
            if (p > y) deep_update_from(m, p);
            return;
        }
    }
    ++m.freq[DEEP_ROOT];
}

}  // namespace

ResultCode deep_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                       std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    DeepModel& m = decoders.deep;
    if (state.deep_needs_init) {
        deep_init_model(m);
        state.deep_needs_init = false;
    }
    std::uint8_t* const history = decoders.history.data();
    const unsigned start = state.deep_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        bits.refill();
        // The path of the code below the root, the leaf last.
        std::uint16_t path[DEEP_MAX_DEPTH];
        unsigned depth = 0;
        std::uint64_t ahead = bits.buffer;
        unsigned node = DEEP_ROOT;
        unsigned next;
        do {
            node = m.child[node] + static_cast<unsigned>(ahead >> 63);
            ahead <<= 1;
            path[depth++] = static_cast<std::uint16_t>(node);
            next = m.child[node];
        } while (next < DEEP_LEAF && depth < DEEP_MAX_DEPTH);
        bits.drop(depth);
        if (next >= DEEP_LEAF) {
            const unsigned symbol = next - DEEP_LEAF;
            deep_update_model(m, symbol, path, depth);
            if (symbol < DEEP_LITERALS) {
                *out++ = static_cast<std::uint8_t>(symbol);
                continue;
            }
            out = copy_match(out, output, out_end, history, DEEP_MASK, start, decode_position(bits) + 1u,
                            symbol - (DEEP_LITERALS - DEEP_MIN_MATCH));
        } else {
            // Only a damaged model gets here; carry on as if symbol 0 came.
            if (m.freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) deep_rebuild_model(m);
            deep_update_from(m, m.parent[DEEP_LEAF]);
            *out++ = 0;
        }
    }
    state.deep_pos = end_track(history, DEEP_MASK, start, output, out, DEEP_TRACK_STEP);
    return RC_OK;
}

}  // namespace vrax
