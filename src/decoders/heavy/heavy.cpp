#include <cstring>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/heavy/heavy_fast_loop.h"
#include "decoders/heavy/heavy_lists.h"
#include "decoders/heavy/heavy_position_lookup.h"
#include "decoders/huffman_table.h"
#include "decoders/window.h"

namespace vrax {

namespace {

using heavy::Track;
using heavy::WALK_BITS;

// DECODE_CORRUPT_CODE: the codes led nowhere, a walk that left the tree arrays,
// circled or ended on a symbol whose length disagrees with the bits taken.
// Only tables that no single successful build made can do that.

struct TreeWalk {
    unsigned node;
    unsigned steps;
    bool leaf;
};

// Follows at most WALK_BITS links from `node`, one per bit of `bits` (first
// bit at bit 15), until a value below `leaf_limit` is reached.
[[gnu::noinline]] TreeWalk walk_tree(const HuffmanTrees& trees, unsigned node, unsigned bits,
                                     unsigned leaf_limit) {
    for (unsigned k = 0; k < WALK_BITS; ++k) {
        if (node >= TREE_ENTRIES) return {node, k, false};
        node = ((bits >> (WALK_BITS - 1 - k)) & 1) != 0 ? trees.right_child[node]
                                                          : trees.left_child[node];
        if (node < leaf_limit) return {node, k + 1, true};
    }
    return {node, WALK_BITS, false};
}

// Decodes one item, whatever its codes and wherever it lies.
DecodeResult decode_item(Track& t) {
    WideBitReader& bits = t.bits;
    const HeavyTables& tables = t.tables;

    // A code found in the table takes at most 16 bits.
    if (bits.count < WALK_BITS) bits.refill();
    const unsigned entry = tables.literal_table[bits.peek(LITERAL_TABLE_BITS)];
    unsigned symbol = entry_value(entry);
    if (symbol < HEAVY_LITERAL_SYMBOLS) {
        const unsigned code_length = entry_length(entry);
        if (code_length > WALK_BITS) return DECODE_CORRUPT_CODE;
        bits.drop(code_length);
    } else {
        // The table index and up to two walks of 16 bits.
        bits.refill();
        bits.drop(LITERAL_TABLE_BITS);
        unsigned taken = LITERAL_TABLE_BITS;
        TreeWalk walk = walk_tree(t.trees, symbol, bits.peek(WALK_BITS), HEAVY_LITERAL_SYMBOLS);
        if (!walk.leaf && walk.steps == WALK_BITS) {
            // Codes of 29 to 31 bits go on past the first 16 bits after the table index.
            bits.drop(WALK_BITS);
            taken += WALK_BITS;
            walk = walk_tree(t.trees, walk.node, bits.peek(WALK_BITS), HEAVY_LITERAL_SYMBOLS);
        }
        if (!walk.leaf || tables.literal_lengths[walk.node] != taken + walk.steps) return DECODE_CORRUPT_CODE;
        bits.drop(walk.steps);
        symbol = walk.node;
    }

    if (symbol < HEAVY_LITERALS) {
        t.out[t.produced++] = static_cast<std::uint8_t>(symbol);
        return VRAX_OK;
    }

    // A position code with its walk takes at most 24 bits, the extra bits 12.
    if (bits.count < 36) bits.refill();
    const unsigned position_entry = tables.position_table[bits.peek(POSITION_TABLE_BITS)];
    unsigned position = entry_value(position_entry);
    if (position < t.position_symbols) {
        const unsigned code_length = entry_length(position_entry);
        if (code_length > WALK_BITS) return DECODE_CORRUPT_CODE;
        bits.drop(code_length);
    } else {
        bits.drop(POSITION_TABLE_BITS);
        const TreeWalk walk = walk_tree(t.trees, position, bits.peek(WALK_BITS), t.position_symbols);
        if (!walk.leaf || tables.position_lengths[walk.node] != POSITION_TABLE_BITS + walk.steps)
            return DECODE_CORRUPT_CODE;
        bits.drop(walk.steps);
        position = walk.node;
    }

    unsigned distance;
    if (position == t.position_symbols - 1) {
        distance = t.last_distance;
    } else {
        distance = position;
        if (position >= 2) {
            const unsigned extra = position - 1;
            distance = (1u << extra) + bits.peek(extra);
            bits.drop(extra);
        }
        t.last_distance = distance;
    }

    // Within the window, distance d and d AND mask pick the same byte.
    const unsigned back = (distance & t.mask) + 1;
    const unsigned match_length = heavy::heavy_match_length(symbol);
    std::uint8_t* const dst = t.out + t.produced;
    if (back > t.produced) {
        copy_match(dst, t.out, t.out + t.length, t.history, t.mask, t.start_pos, back, match_length);
    } else if (back == 1 || t.produced + match_length + 15 <= t.length) {
        heavy::copy_within(dst, back, match_length);
    } else {
        // Near the track's end: no store behind the match.
        const std::uint8_t* const src = dst - back;
        for (unsigned k = 0; k < match_length; ++k) dst[k] = src[k];
    }
    t.produced += match_length;
    return VRAX_OK;
}

}  // namespace

DecodeResult heavy_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint8_t flags, std::uint16_t length) {
    HeavyTables& tables = decoders.heavy;
    HuffmanTrees& trees = decoders.trees;
    DecoderState& state = decoders.state;

    const bool second_variant = (flags & HEAVY_SECOND_VARIANT) != 0;
    const unsigned position_symbols = second_variant ? HEAVY2_POSITION_SYMBOLS : HEAVY1_POSITION_SYMBOLS;
    const unsigned mask = second_variant ? HEAVY2_MASK : HEAVY1_MASK;

    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    bool lookup_made = false;
    if ((flags & CFLAG_NEW_TABLES) != 0) {
        using heavy::ListRead;
        if (heavy::read_code_lengths<5>(bits, trees, 9, HEAVY_LITERAL_SYMBOLS, HEAVY_LITERAL_SYMBOLS,
                                        tables.literal_lengths, LITERAL_TABLE_BITS,
                                        tables.literal_table) == ListRead::FAILED)
            return DECODE_BAD_LITERAL_LIST;
        const ListRead positions =
            heavy::read_code_lengths<4>(bits, trees, 5, position_symbols, HEAVY_POSITION_SYMBOLS,
                                        tables.position_lengths, POSITION_TABLE_BITS, tables.position_table);
        tables.run_literal_length = static_cast<std::uint16_t>(heavy::common_literal_length(tables.literal_table));
        if (positions == ListRead::FAILED) return DECODE_BAD_POSITION_LIST;
        if (positions == ListRead::BUILT) {
            // The lengths give the lookup in runs, without reading the table.
            heavy::build_position_lookup_from_lengths(tables.position_lengths, position_symbols,
                                                      tables.position_lookup);
            std::memcpy(tables.lookup_source, tables.position_table, sizeof tables.position_table);
            tables.lookup_symbols = static_cast<std::uint16_t>(position_symbols);
            lookup_made = true;
#if VRAX_CHECKING_INVARIANTS
            std::uint64_t check[1u << POSITION_TABLE_BITS];
            heavy::build_position_lookup(tables.position_table, position_symbols, check);
            VRAX_ASSERT(std::memcmp(check, tables.position_lookup, sizeof check) == 0);
#endif
        }
    }

    // Most tracks keep the tables of the track before.
    if (!lookup_made && (tables.lookup_symbols != position_symbols ||
                         std::memcmp(tables.lookup_source, tables.position_table, sizeof tables.position_table) != 0)) {
        heavy::build_position_lookup(tables.position_table, position_symbols, tables.position_lookup);
        std::memcpy(tables.lookup_source, tables.position_table, sizeof tables.position_table);
        tables.lookup_symbols = static_cast<std::uint16_t>(position_symbols);
    }
    std::uint8_t* const history = window_history(decoders);
    Track t{tables, trees, history, output, 0, length, mask, position_symbols,
            state.heavy_pos, tables.last_distance, bits};
    DecodeResult result = VRAX_OK;
    const bool runs = tables.run_literal_length != 0;
    while (t.produced < length) {
        // Where the loop away from the end can no longer go on, the one
        // for the end does.
        const bool near_end = length - t.produced <= heavy::FAST_OUTPUT_MARGIN;
        if (second_variant)
            heavy::decode_fast_for<HEAVY2_MASK>(t, near_end, runs);
        else
            heavy::decode_fast_for<HEAVY1_MASK>(t, near_end, runs);
        if (t.produced >= length) break;
        result = decode_item(t);
        if (result != VRAX_OK) break;
    }

    store_track_in_window(history, mask, t.start_pos, output, t.produced);
    state.heavy_pos = static_cast<std::uint16_t>(t.start_pos + t.produced);
    tables.last_distance = static_cast<std::uint16_t>(t.last_distance);
    return result;
}

}  // namespace vrax
