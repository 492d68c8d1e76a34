#pragma once
// The adaptive code tree of DEEP: nodes in order of weight, each internal
// node's children side by side, kept in that order as weights grow. The top
// DEEP_TOP_BITS levels are mirrored in heap order (DeepModel::top) for the
// decoder's look-up and kept current as subtrees change place.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/invariant.h"
#include "decoders/decoder_state.h"
#include "decoders/deep/deep_block_end.h"
#include "decoders/deep/deep_crown.h"

namespace vrax {

// A leaf's child entry is DEEP_NODES + its symbol.
inline constexpr unsigned DEEP_LEAF = DEEP_NODES;
inline constexpr unsigned DEEP_TOP_LEVEL = 1u << DEEP_TOP_BITS;

// The spare weight of a top level: the update counts it in place of the
// node a code shorter than the top levels lacks there, so that every code
// counts one node on each top level. With 0xFFFF beside it, it never moves.
constexpr unsigned deep_top_spare(unsigned level) { return DEEP_NODES + 2 * level - 1; }

static_assert(deep_top_spare(DEEP_TOP_BITS) <= DEEP_TOP_NODE_MASK);
static_assert(DEEP_NODES <= DEEP_TOP_NODE_MASK + 1);

// What the update and the look-up rely on, checked whole by the checking
// builds where a track starts and ends and after a rebuild: the sentinels
// that end the scans, the weights in order, each internal node the sum of
// its two children side by side below it, the parent links their mirror, and
// every top entry naming the node that its code reaches.
inline bool deep_model_is_sound(const DeepModel& m) {
    if (m.freq[DEEP_NODES] != 0xFFFF || m.parent[DEEP_ROOT] != 0) return false;
    for (unsigned level = 1; level <= DEEP_TOP_BITS; ++level)
        if (m.freq[deep_top_spare(level) + 1] != 0xFFFF) return false;
    unsigned leaves = 0;
    for (unsigned n = 0; n < DEEP_NODES; ++n) {
        if (n + 1 < DEEP_NODES && m.freq[n] > m.freq[n + 1]) return false;
        const unsigned c = m.child[n];
        if (c >= DEEP_LEAF) {
            if (c - DEEP_LEAF >= DEEP_SYMBOLS || m.parent[c] != n) return false;
            ++leaves;
            continue;
        }
        if (c + 1 >= n || m.parent[c] != n || m.parent[c + 1] != n ||
            m.freq[n] != static_cast<std::uint16_t>(m.freq[c] + m.freq[c + 1]))
            return false;
    }
    if (leaves != DEEP_SYMBOLS || m.top[0] != deep_top_spare(1)) return false;
    // The top entries, walked down from the root.
    for (unsigned h = 1; h < 2 * DEEP_TOP_LEVEL; ++h) {
        const unsigned depth = static_cast<unsigned>(std::bit_width(h)) - 1;
        unsigned n = DEEP_ROOT;
        unsigned d = 0;
        for (; d < depth && m.child[n] < DEEP_LEAF; ++d) n = m.child[n] + ((h >> (depth - 1 - d)) & 1);
        const unsigned entry = m.top[h];
        if (d == depth) {
            if (entry != (n | depth << DEEP_TOP_NODE_BITS) || m.top_index[n] != h) return false;
        } else if (depth == DEEP_TOP_BITS ? entry != (n | d << DEEP_TOP_NODE_BITS) : entry != deep_top_spare(depth)) {
            return false;
        }
    }
    return true;
}

// Clears the heap index of node n and of the nodes below it that still have
// one: their subtree has moved below the top levels.
inline void deep_clear_top(DeepModel& m, unsigned n) {
    while (m.top_index[n] != 0) {
        m.top_index[n] = 0;
        const unsigned c = m.child[n];
        if (c >= DEEP_LEAF) return;
        deep_clear_top(m, c);
        n = c + 1;
    }
}

// Writes the top entries of node n, at heap index h of the given depth, and
// of everything below it down to depth DEEP_TOP_BITS.
inline void deep_fill_top(DeepModel& m, unsigned n, unsigned h, unsigned depth) {
    for (;;) {
        const auto entry = static_cast<std::uint32_t>(n | depth << DEEP_TOP_NODE_BITS);
        m.top[h] = entry;
        m.top_index[n] = static_cast<std::uint16_t>(h);
        const unsigned c = m.child[n];
        if (depth == DEEP_TOP_BITS) {
            if (c < DEEP_LEAF) {
                deep_clear_top(m, c);
                deep_clear_top(m, c + 1);
            }
            return;
        }
        if (c >= DEEP_LEAF) {
            // A leaf above the last top level: every code through it ends
            // here; the levels between get their spare weights.
            unsigned first = h;
            for (unsigned level = depth + 1; level < DEEP_TOP_BITS; ++level) {
                first *= 2;
                const auto spare = static_cast<std::uint32_t>(deep_top_spare(level));
                for (unsigned e = first, end = first + (1u << (level - depth)); e < end; ++e) m.top[e] = spare;
            }
            const unsigned shift = DEEP_TOP_BITS - depth;
            for (unsigned e = h << shift, end = (h + 1) << shift; e < end; ++e) m.top[e] = entry;
            return;
        }
        ++depth;
        deep_fill_top(m, c, 2 * h, depth);
        n = c + 1;
        h = 2 * h + 1;
    }
}

inline void deep_build_top(DeepModel& m) {
    m.top[0] = deep_top_spare(1);
    std::memset(m.top_index, 0, sizeof m.top_index);
    deep_fill_top(m, DEEP_ROOT, 1, 0);
}

inline void deep_init_model(DeepModel& m) {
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
    for (unsigned level = 1; level <= DEEP_TOP_BITS; ++level) {
        m.freq[deep_top_spare(level)] = 0;
        m.freq[deep_top_spare(level) + 1] = 0xFFFF;
    }
    m.parent[DEEP_ROOT] = 0;
    deep_build_top(m);
}

// Halves every leaf weight (rounding up) and builds the tree afresh.
[[gnu::noinline]] inline void deep_rebuild_model(DeepModel& m) {
    unsigned j = 0;
    for (unsigned i = 0; i < DEEP_NODES; ++i) {
        if (m.child[i] >= DEEP_LEAF) {
            m.freq[j] = static_cast<std::uint16_t>((m.freq[i] + 1u) / 2);
            m.child[j] = m.child[i];
            ++j;
        }
    }
    // New node number n joins nodes 2n and 2n + 1 and goes after every node
    // so far that is not heavier. The leaves are in order of weight, and so
    // are the new nodes in the order made: the two lists merge, a leaf first
    // where weights are equal; a new node can only come once both its
    // children have their places.
    std::uint16_t leaf_weight[DEEP_SYMBOLS];
    std::uint16_t leaf_child[DEEP_SYMBOLS];
    std::memcpy(leaf_weight, m.freq, sizeof leaf_weight);
    std::memcpy(leaf_child, m.child, sizeof leaf_child);
    for (unsigned at = 0, leaf = 0, made = 0; at < DEEP_NODES; ++at) {
        const auto f = static_cast<std::uint16_t>(m.freq[2 * made] + m.freq[2 * made + 1]);
        if (leaf < DEEP_SYMBOLS && (2 * made + 1 >= at || leaf_weight[leaf] <= f)) {
            m.freq[at] = leaf_weight[leaf];
            m.child[at] = leaf_child[leaf++];
        } else {
            m.freq[at] = f;
            m.child[at] = static_cast<std::uint16_t>(2 * made++);
        }
    }
    for (unsigned i = 0; i < DEEP_NODES; ++i) {
        const unsigned k = m.child[i];
        m.parent[k] = static_cast<std::uint16_t>(i);
        if (k < DEEP_LEAF) m.parent[k + 1] = static_cast<std::uint16_t>(i);
    }
    deep_build_top(m);
    VRAX_ASSERT(deep_model_is_sound(m));
}

// Entries a and b of the given depth, below two positions on one level
// that have exchanged subtrees, change places; an entry naming the leaf at
// one of the two (x_leaf, y_leaf) takes the other's name.
[[gnu::always_inline]] inline void deep_swap_top(DeepModel& m, unsigned a, unsigned b, unsigned depth,
                                                 unsigned x_leaf, unsigned y_leaf) {
    unsigned from_y = m.top[b], from_x = m.top[a];
    from_y = from_y == y_leaf ? x_leaf : from_y;
    from_x = from_x == x_leaf ? y_leaf : from_x;
    m.top[a] = from_y;
    m.top[b] = from_x;
    // Only a node's own entry carries its index.
    const bool own_y = from_y >> DEEP_TOP_NODE_BITS == depth;
    const bool own_x = from_x >> DEEP_TOP_NODE_BITS == depth;
    m.top_index[own_y ? from_y & DEEP_TOP_NODE_MASK : DEEP_NODES] = static_cast<std::uint16_t>(a);
    m.top_index[own_x ? from_x & DEEP_TOP_NODE_MASK : DEEP_NODES] = static_cast<std::uint16_t>(b);
}

// Positions x and y, at heap indices hx and hy on `level`, have exchanged
// subtrees: the entries below them change places, level by level. Called
// with a constant level, it becomes straight-line code.
[[gnu::always_inline]] inline void deep_swap_below(DeepModel& m, unsigned level, unsigned x, unsigned y, unsigned hx,
                                                   unsigned hy) {
    const unsigned x_leaf = x | level << DEEP_TOP_NODE_BITS, y_leaf = y | level << DEEP_TOP_NODE_BITS;
    for (unsigned depth = level + 1; depth <= DEEP_TOP_BITS; ++depth) {
        const unsigned shift = depth - level;
        const unsigned a = hx << shift, b = hy << shift;
        for (unsigned e = 0; e < 1u << shift; ++e) deep_swap_top(m, a + e, b + e, depth, x_leaf, y_leaf);
    }
}

// The rest of deep_move_top: subtrees that change levels, and exchanges
// higher up within the top levels.
[[gnu::noinline]] inline void deep_move_top_rest(DeepModel& m, unsigned x, unsigned y, unsigned hx, unsigned hy) {
    const unsigned level = static_cast<unsigned>(std::bit_width(hx)) - 1;
    if (hy != 0 && hx != 0 && std::bit_width(hy) == std::bit_width(hx)) {
        // Most of these lie two or three levels above the last.
        static_assert(DEEP_TOP_BITS >= 3);
        if (level == DEEP_TOP_BITS - 2) return deep_swap_below(m, DEEP_TOP_BITS - 2, x, y, hx, hy);
        if (level == DEEP_TOP_BITS - 3) return deep_swap_below(m, DEEP_TOP_BITS - 3, x, y, hx, hy);
        return deep_swap_below(m, level, x, y, hx, hy);
    }
    for (const unsigned n : {x, y}) {
        const unsigned h = n == x ? hx : hy;
        if (h != 0) {
            deep_fill_top(m, n, h, static_cast<unsigned>(std::bit_width(h)) - 1);
        } else {
            const unsigned c = m.child[n];
            if (c < DEEP_LEAF) {
                deep_clear_top(m, c);
                deep_clear_top(m, c + 1);
            }
        }
    }
}

// Positions x and y have exchanged subtrees; where either lies within the
// top levels, the entries below it are written again. Where both lie on the
// same level, the subtrees keep their depths: the entries below the two
// change places, those of a leaf at x or y taking the other's name.
[[gnu::noinline]] inline void deep_move_top(DeepModel& m, unsigned x, unsigned y, unsigned hx, unsigned hy) {
    // Most exchanges are of two nodes just above the last level: their two
    // pairs of entries, without the loops and the registers these need.
    constexpr unsigned above_last = DEEP_TOP_LEVEL / 2;
    if (((hx ^ above_last) | (hy ^ above_last)) < above_last)
        return deep_swap_below(m, DEEP_TOP_BITS - 1, x, y, hx, hy);
    deep_move_top_rest(m, x, y, hx, hy);
}

// Node x, of the new weight k, has passed the nodes above it up to y, the
// last one lighter than k: the two positions exchange weights and subtrees.
inline void deep_move_up(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    // x's block of weight k - 1 ends at y; the nodes behind it are heavier.
    VRAX_ASSERT(x < y && y < DEEP_NODES && m.freq[y] == static_cast<std::uint16_t>(k - 1) && m.freq[y + 1] >= k);
    // Every node from x + 1 to y weighs what x weighed before: k - 1.
    m.freq[x] = static_cast<std::uint16_t>(k - 1);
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
    // The top entries name positions, so an exchange of two leaves leaves
    // them as they are, as does one where neither node lies above the last
    // top level.
    const unsigned hx = m.top_index[x];
    const unsigned hy = m.top_index[y];
    if ((std::min(i, j) < DEEP_LEAF) & ((hx - 1 < DEEP_TOP_LEVEL - 1) | (hy - 1 < DEEP_TOP_LEVEL - 1)))
        deep_move_top(m, x, y, hx, hy);
}

// The block of node x, of the new weight k, seemed to end at y, at or past
// the lowest crown position. Where the block takes in a crown position, it
// was read against a weight still lacking its held-back counts: the crown
// is settled, the rest of this update goes up to the root alone, and the
// block is found again. Returns its end (x itself where x need not move).
[[gnu::noinline]] inline unsigned deep_block_end_at_crown(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    const unsigned crown = 2u << m.crown_depth;
    for (unsigned q = x + 1; q <= y; ++q) {
        if (m.top_index[q] - 1u < crown - 1) {
            deep_settle_crown(m);
            deep_root_crown(m, 1);
            return deep_block_end(m, x + 1, k) - 1;
        }
    }
    return y;
}

// deep_move_to where the block of node x seemed to reach the crown.
[[gnu::noinline]] inline unsigned deep_move_near_crown(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    y = deep_block_end_at_crown(m, x, y, k);
    if (y != x) deep_move_up(m, x, y, k);
    return y;
}

// Node x, of the new weight k, changes places with node y, where its block
// seemed to end; returns where it now sits (x itself where the weight above
// it was only held back).
[[gnu::always_inline]] inline unsigned deep_move_to(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    if (y >= m.crown_low) [[unlikely]]
        return deep_move_near_crown(m, x, y, k);
    deep_move_up(m, x, y, k);
    return y;
}

// Node x, now of weight k, moves past the nodes it outweighs; returns where
// it now sits. Kept out of the decoder's loop, which it would crowd.
[[gnu::noinline]] inline unsigned deep_move_past(DeepModel& m, unsigned x, std::uint16_t k) {
    return deep_move_to(m, x, deep_block_end(m, x + 2, k) - 1, k);
}

// Adds one to the weight of node x; when that breaks the order, node x
// moves. Returns where the node now sits.
inline unsigned deep_increment(DeepModel& m, unsigned x) {
    std::uint16_t* const weight = m.freq + x;
    const auto k = static_cast<std::uint16_t>(weight[0] + 1);
    weight[0] = k;
    if (weight[1] >= k) return x;
    return deep_move_past(m, x, k);
}

// The node of top entry h has just been given a weight heavier than the
// node behind it: it moves, and the count goes on up from where it went.
// Out of line, in deep.cpp.
[[gnu::noinline]] void deep_move_at_top(DeepModel& m, std::size_t h);

// Settles the batch's counts and starts the next batch.
[[gnu::noinline]] inline void deep_end_batch(DeepModel& m) {
    deep_settle_crown(m);
    deep_choose_crown(m);
}

// Adds one to the weight of the node of heap index h >> 1 and moves h up to
// it; returns false where the node had to move, which counts the rest.
[[gnu::always_inline]] inline bool deep_count_at_top(DeepModel& m, std::size_t& h) {
    h >>= 1;
    std::uint16_t* const weight = m.freq + (m.top[h] & DEEP_TOP_NODE_MASK);
    const auto k = static_cast<std::uint16_t>(weight[0] + 1);
    weight[0] = k;
    if (weight[1] < k) [[unlikely]] {
        deep_move_at_top(m, h);
        return false;
    }
    return true;
}

// One update taken by the crown at heap index h of its deepest level.
[[gnu::always_inline]] inline void deep_count_crown(DeepModel& m, std::size_t h) {
    if (--m.crown_left[h] == 0) [[unlikely]] deep_end_batch(m);
}

// Adds one to the weights of the nodes above heap index h on the last top
// level, whose own node has been counted: one by one for the levels below a
// crown of the given depth, then once for the crown, held back.
template <unsigned crown_depth>
[[gnu::always_inline]] inline void deep_count_to_crown(DeepModel& m, std::size_t h) {
    for (unsigned level = DEEP_TOP_BITS - 1; level > crown_depth; --level)
        if (!deep_count_at_top(m, h)) return;
    deep_count_crown(m, h >> 1);
}

// Adds one to the weight of every node above node y, which lies below the
// crown or has been counted in place.
inline void deep_update_above(DeepModel& m, unsigned y) {
    std::size_t h = m.top_index[y];
    while (h == 0) {
        // Below the top levels y is not the root.
        y = deep_increment(m, m.parent[y]);
        h = m.top_index[y];
    }
    // Only the crown's deepest level is counted at the crown, so only a node
    // below it is counted in place.
    const unsigned depth = static_cast<unsigned>(std::bit_width(h)) - 1;
    VRAX_ASSERT(depth > m.crown_depth && depth <= DEEP_TOP_BITS);
    // One jump into straight-line code for the levels between.
    switch (depth - 1 - m.crown_depth) {
        case 7: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 6: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 5: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 4: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 3: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 2: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        case 1: if (!deep_count_at_top(m, h)) return; [[fallthrough]];
        default: break;
    }
    static_assert(DEEP_TOP_BITS == 8, "one case for each level between the last and the root");
    deep_count_crown(m, h >> 1);
}

// deep_move_to for a leaf of the last top level, out of the decoder's loop.
[[gnu::noinline]] inline unsigned deep_move_leaf(DeepModel& m, unsigned x, unsigned y, std::uint16_t k) {
    return deep_move_to(m, x, y, k);
}

// Adds one to the weight of node x and of every node above it.
inline void deep_update_from(DeepModel& m, unsigned x) {
    deep_update_above(m, deep_increment(m, x));
}

// The update of a symbol counted from its leaf up through the links, with
// the crown settled (and the model rebuilt first where the root has reached
// its limit): a crown of the root alone takes this one update, and the next
// batch starts after it.
[[gnu::noinline]] inline void deep_update_in_place(DeepModel& m, unsigned symbol) {
    deep_settle_crown(m);
    if (m.freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) deep_rebuild_model(m);
    deep_root_crown(m, 1);
    deep_update_from(m, m.parent[DEEP_LEAF + symbol]);
}

// The updates below are made for a batch with a crown of `crown_depth`, or,
// for DEEP_CROWN_REBUILD, from the leaf up after the model is rebuilt. The
// root's weight is only written where the crown is settled, which then
// chooses that where the root has reached the limit.

// The update after a symbol whose code led through path[0 .. depth - 1]
// below the top levels (the leaf last) and, within them, through the node
// `last` on their last level (the leaf itself, or that level's spare weight
// for a shorter code) and the nodes of the look-up entry `slot` above it.
// Until a node has to move, its parent is the node before it on the path.
template <unsigned crown_depth>
inline void deep_update_model(DeepModel& m, unsigned symbol, const std::uint16_t* path, unsigned depth,
                              unsigned slot, unsigned last) {
    if constexpr (crown_depth == DEEP_CROWN_REBUILD) return deep_update_in_place(m, symbol);
    // Where a node moves, the rest of the way goes up from where it went.
    auto moved = [&m](unsigned y) { deep_update_above(m, y); };
    while (depth > 0) {
        const unsigned x = path[--depth];
        const unsigned y = deep_increment(m, x);
        if (y != x) return moved(y);
    }
    if (const unsigned y = deep_increment(m, last); y != last) return moved(y);
    deep_count_to_crown<crown_depth>(m, slot);
}

// The update after a symbol whose code ends on the last top level, at the
// leaf `last` of look-up entry `slot`. Whether the leaf moves is left to
// the data, not to a branch: the end of its block is found either way (the
// leaf itself where it stays), and a leaf changes places with the leaf
// there, mostly itself; the top entries name positions and stay. A leaf
// that meets an inner node takes the out-of-line step.
template <unsigned crown_depth>
inline void deep_update_leaf(DeepModel& m, unsigned symbol, unsigned last, std::size_t slot) {
    if constexpr (crown_depth == DEEP_CROWN_REBUILD) return deep_update_in_place(m, symbol);
    const auto k = static_cast<std::uint16_t>(m.freq[last] + 1);
    const unsigned y = deep_block_end(m, last + 1, k) - 1;
    const unsigned j = m.child[y];
    // A leaf meeting an inner node, or a block that seems to reach the crown.
    if ((j < DEEP_LEAF) | (y >= m.crown_low)) [[unlikely]] {
        m.freq[last] = k;
        deep_update_above(m, deep_move_leaf(m, last, y, k));
        return;
    }
    const unsigned i = m.child[last];
    VRAX_ASSERT(i >= DEEP_LEAF && y >= last && m.freq[y] == static_cast<std::uint16_t>(k - 1));
    m.freq[y] = k;
    m.child[last] = static_cast<std::uint16_t>(j);
    m.child[y] = static_cast<std::uint16_t>(i);
    m.parent[i] = static_cast<std::uint16_t>(y);
    m.parent[j] = static_cast<std::uint16_t>(last);
    // The other leaf mostly lies on the last top level too.
    slot = m.top_index[y];
    if (slot < DEEP_TOP_LEVEL) [[unlikely]] {
        deep_update_above(m, y);
        return;
    }
    deep_count_to_crown<crown_depth>(m, slot);
}

// The update after a symbol whose code is shorter than the top levels: the
// levels below its leaf hold spare weights, whose counts nothing reads.
template <unsigned crown_depth>
inline void deep_update_shorter(DeepModel& m, unsigned symbol, std::size_t slot) {
    if constexpr (crown_depth == DEEP_CROWN_REBUILD) return deep_update_in_place(m, symbol);
    deep_count_to_crown<crown_depth>(m, slot);
}

}  // namespace vrax
