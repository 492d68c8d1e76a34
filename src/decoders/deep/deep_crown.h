#pragma once
// The crown of the DEEP tree: its top levels, down to a depth chosen afresh
// for each batch of updates, whose counts are held back and added in one
// pass at the batch's end (settled).
//
// Between rebuilds the weight at a position only grows, and in a tree of
// this kind a node is never lighter than one deeper down: the crown holds
// the heaviest positions. A count held back leaves the weight written at a
// crown position below its true weight. That can change what the update
// does in two ways only, and neither is let through:
// - the crown node itself would have to move, once its weight reaches the
//   one written above it. Each crown node's room, freq[p + 1] - freq[p]
//   when the batch starts, is shared out among the heap indices of the
//   crown's deepest level below it (crown_given), and the batch ends when
//   one of them has taken its share;
// - a node below would be measured against the weight written there: where
//   a block-end scan from below reaches a crown position (it only ever
//   reads past crown_low then), the crown is settled and the scan made
//   again. A count's compare from below only errs towards the scan.
// So the crown neither moves nor changes shape during a batch: its nodes
// keep their heap indices, and an update stops at the crown's deepest level
// and counts one update there. Below the crown every node moves exactly as
// it would with every count in place.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/invariant.h"
#include "decoders/decoder_state.h"

namespace vrax {

inline constexpr unsigned DEEP_CROWN_MAX_DEPTH = DEEP_TOP_BITS - 2;
// The crown_depth that stands for none: the root has reached the weight at
// which the model is rebuilt, which the next update does first.
inline constexpr unsigned DEEP_CROWN_REBUILD = DEEP_CROWN_MAX_DEPTH + 1;
// A crown level whose indices get fewer updates than this is not worth it.
inline constexpr unsigned DEEP_CROWN_LEAST_SHARE = 32;

static_assert(sizeof DeepModel::crown_left / sizeof(std::uint16_t) >= 2u << DEEP_CROWN_MAX_DEPTH);

// Adds the held-back counts to the crown's weights: each heap index passes
// what it took to its node and on to the index above. Below a leaf of the
// crown the entries name the spare weights of their levels, which take the
// counts that stand for the leaf's and pass them on.
inline void deep_settle_crown(DeepModel& m) {
    if (m.crown_depth == DEEP_CROWN_REBUILD) return;
    std::uint16_t taken[2u << DEEP_CROWN_MAX_DEPTH];
    const unsigned first = 1u << m.crown_depth;
    for (unsigned h = first; h < 2 * first; ++h) {
        taken[h] = static_cast<std::uint16_t>(m.crown_given[h] - m.crown_left[h]);
        m.crown_given[h] = m.crown_left[h] = 0;
    }
    for (unsigned h = 1; h < first; ++h) taken[h] = 0;
    for (unsigned h = 2 * first - 1; h > 1; --h) {
        m.freq[m.top[h] & DEEP_TOP_NODE_MASK] += taken[h];
        taken[h >> 1] = static_cast<std::uint16_t>(taken[h >> 1] + taken[h]);
    }
    m.freq[DEEP_ROOT] = static_cast<std::uint16_t>(m.freq[DEEP_ROOT] + taken[1]);
}

// A crown of the root alone, open for `updates` updates. The root never
// moves; a scan that reaches it settles it like any crown position.
inline void deep_root_crown(DeepModel& m, std::uint16_t updates) {
    m.crown_depth = 0;
    m.crown_low = DEEP_ROOT;
    m.crown_given[1] = m.crown_left[1] = updates;
}

// Chooses the crown for the next batch: each crown node's room shared out
// down the levels in proportion to the weights below it (the share of the
// updates each is likely to see), as deep as every index still gets a fair
// share. The model's weights must be settled.
inline void deep_choose_crown(DeepModel& m) {
    const std::uint16_t* const freq = m.freq;
    // At the limit the next update rebuilds first, and chooses after.
    if (freq[DEEP_ROOT] == DEEP_FREQ_LIMIT) {
        m.crown_depth = DEEP_CROWN_REBUILD;
        return;
    }
    // share[h]: the updates heap index h may take, for the level in hand
    // and the one above it.
    std::uint16_t share[2u << DEEP_CROWN_MAX_DEPTH];
    share[1] = static_cast<std::uint16_t>(DEEP_FREQ_LIMIT - freq[DEEP_ROOT]);
    unsigned depth = 0;
    unsigned low = DEEP_ROOT;
    for (unsigned level = 1; level <= DEEP_CROWN_MAX_DEPTH; ++level) {
        // The smallest share on this level, until one falls short.
        unsigned least = 0xFFFF, level_low = low;
        for (unsigned h = 1u << level; h < 2u << level; ++h) {
            const unsigned above = share[h >> 1];
            const unsigned entry = m.top[h];
            unsigned s;
            if (entry >> DEEP_TOP_NODE_BITS == level) {
                const unsigned p = entry & DEEP_TOP_NODE_MASK;
                const unsigned parent_weight = freq[m.top[h >> 1] & DEEP_TOP_NODE_MASK];
                s = std::min<unsigned>(freq[p + 1] - freq[p], above * freq[p] / parent_weight);
                level_low = std::min(level_low, p);
            } else {
                // Below a leaf: the code's following bits pick the index.
                s = above / 2;
            }
            share[h] = static_cast<std::uint16_t>(s);
            least = std::min(least, s);
            if (least < DEEP_CROWN_LEAST_SHARE) break;
        }
        if (least < DEEP_CROWN_LEAST_SHARE) break;
        depth = level;
        low = level_low;
    }
    m.crown_depth = static_cast<std::uint8_t>(depth);
    m.crown_low = static_cast<std::uint16_t>(low);
    for (unsigned h = 1u << depth; h < 2u << depth; ++h) m.crown_given[h] = m.crown_left[h] = share[h];
}

}  // namespace vrax
