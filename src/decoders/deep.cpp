#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/position_code.h"

namespace vrax {

namespace {

constexpr unsigned DEEP_MASK = 0x3FFF;
constexpr unsigned DEEP_TRACK_STEP = 60;
constexpr unsigned DEEP_LITERALS = 256;
constexpr unsigned DEEP_MIN_MATCH = 3;
// A leaf's child entry is DEEP_NODES + its symbol.
constexpr unsigned DEEP_LEAF = DEEP_NODES;
// Weights of at most 0x8000 allow no code longer than about 22 bits; a walk
// that gets this deep can only mean a damaged model and is cut short.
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

// Adds one to the weight of symbol s and of every node above it, moving each
// node past the nodes whose weight it now exceeds.
inline void deep_update_model(DeepModel& m, unsigned s) {
    if (m.freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) deep_rebuild_model(m);
    unsigned x = m.parent[DEEP_LEAF + s];
    for (;;) {
        const auto k = static_cast<std::uint16_t>(m.freq[x] + 1);
        m.freq[x] = k;
        if (m.freq[x + 1] < k) {
            unsigned y = x + 1;
            while (m.freq[y + 1] < k) ++y;  // the sentinel at DEEP_NODES stops this
            m.freq[x] = m.freq[y];
            m.freq[y] = k;
            const unsigned i = m.child[x];
            m.parent[i] = static_cast<std::uint16_t>(y);
            if (i < DEEP_LEAF) m.parent[i + 1] = static_cast<std::uint16_t>(y);
            const unsigned j = m.child[y];
            m.child[y] = static_cast<std::uint16_t>(i);
            m.parent[j] = static_cast<std::uint16_t>(x);
            if (j < DEEP_LEAF) m.parent[j + 1] = static_cast<std::uint16_t>(x);
            m.child[x] = static_cast<std::uint16_t>(j);
            x = y;
        }
        // A parent always sits above its children; the root's parent entry
        // is 0, which ends the walk.
        const unsigned p = m.parent[x];
        if (p <= x) break;
        x = p;
    }
}

}  // namespace

int deep_decode(DecoderState& state, DeepModel& model, const std::uint8_t* packed,
                std::size_t packed_size, std::uint8_t* output, std::uint16_t length) {
    DeepModel& m = model;
    if (state.deep_needs_init) {
        deep_init_model(m);
        state.deep_needs_init = false;
    }
    std::uint8_t* const history = state.history;
    unsigned pos = state.deep_pos;
    BitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        unsigned x = m.child[DEEP_ROOT];
        unsigned depth = 0;
        std::uint32_t ahead = bits.peek(16);
        unsigned used = 0;
        while (x < DEEP_LEAF) {
            x = m.child[x + ((ahead >> (15 - used)) & 1)];
            if (++used == 16) {
                bits.drop(16);
                ahead = bits.peek(16);
                used = 0;
            }
            if (++depth == DEEP_MAX_DEPTH) break;
        }
        bits.drop(used);
        const unsigned symbol = x >= DEEP_LEAF ? x - DEEP_LEAF : 0;
        deep_update_model(m, symbol);
        if (symbol < DEEP_LITERALS) {
            const auto value = static_cast<std::uint8_t>(symbol);
            history[pos & DEEP_MASK] = value;
            *out++ = value;
            ++pos;
        } else {
            unsigned count = symbol - (DEEP_LITERALS - DEEP_MIN_MATCH);
            unsigned source = pos - decode_position(bits) - 1;
            do {
                const std::uint8_t value = history[source++ & DEEP_MASK];
                history[pos++ & DEEP_MASK] = value;
                *out++ = value;
            } while (--count != 0);
        }
    }
    state.deep_pos = static_cast<std::uint16_t>((pos + DEEP_TRACK_STEP) & DEEP_MASK);
    return 0;
}

}  // namespace vrax
