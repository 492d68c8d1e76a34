#include <algorithm>
#include <cstring>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/huffman_table.h"
#include "decoders/window.h"

namespace vrax {

namespace {

// RC_CORRUPT_CODE: the codes led nowhere, a walk that left the tree arrays,
// circled or ended on a symbol whose length disagrees with the bits taken.
// Only tables that no single successful build made can do that.

inline constexpr unsigned WALK_BITS = 16;

unsigned read_bits(WideBitReader& bits, unsigned n) {
    if (bits.count < n) bits.refill();
    const unsigned value = bits.peek(n);
    bits.drop(n);
    return value;
}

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

// A code-length list: a count of `count_bits` bits, then that many lengths
// of `length_bits` bits (those past `symbols` are read and dropped), and the
// table built from them. A count of 0 is followed instead by the one value,
// also of `count_bits` bits, that fills the whole table.
//
// The tables hold each symbol's code length beside it (TABLE_VALUE_BITS).
// Values below `alphabet` (the largest alphabet that may read the table)
// always carry lengths[value], whatever wrote the entry, so that a track
// decodes as the plain table and the lengths would decode it.
bool read_code_lengths(WideBitReader& bits, HuffmanTrees& trees, unsigned count_bits, unsigned length_bits,
                       unsigned symbols, unsigned alphabet, std::uint8_t* lengths, unsigned table_bits,
                       std::uint16_t* table) {
    const unsigned count = read_bits(bits, count_bits);
    if (count == 0) {
        const unsigned value = read_bits(bits, count_bits);
        std::fill_n(lengths, symbols, std::uint8_t{0});
        const unsigned length_part = value < alphabet ? lengths[value] << TABLE_VALUE_BITS : 0;
        std::fill_n(table, 1u << table_bits, static_cast<std::uint16_t>(value | length_part));
        return true;
    }
    // One refill serves as many lengths as 56 bits hold.
    const unsigned per_refill = 56 / length_bits;
    const unsigned stored = std::min(count, symbols);
    for (unsigned i = 0; i < stored;) {
        bits.refill();
        for (const unsigned end = std::min(stored, i + per_refill); i < end; ++i) {
            lengths[i] = static_cast<std::uint8_t>(bits.peek(length_bits));
            bits.drop(length_bits);
        }
    }
    for (unsigned i = stored; i < count; ++i) read_bits(bits, length_bits);
    for (unsigned i = count; i < symbols; ++i) lengths[i] = 0;
    // A successful build fills every entry; a failed one leaves entries of
    // earlier tables, whose lengths may have changed since.
    if (build_decode_table(trees, static_cast<std::uint16_t>(symbols), lengths, table_bits, table, alphabet) ==
        RC_OK)
        return true;
    add_code_lengths(table, table_bits, lengths, alphabet);
    return false;
}

}  // namespace

ResultCode heavy_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint8_t flags, std::uint16_t length) {
    HeavyTables& tables = decoders.heavy;
    HuffmanTrees& trees = decoders.trees;
    DecoderState& state = decoders.state;

    const bool second_variant = (flags & HEAVY_SECOND_VARIANT) != 0;
    const unsigned position_symbols = second_variant ? 15 : 14;
    const unsigned mask = second_variant ? 0x1FFF : 0x0FFF;

    WideBitReader list_bits;
    list_bits.begin(packed, packed + packed_size);
    if ((flags & CFLAG_NEW_TABLES) != 0) {
        if (!read_code_lengths(list_bits, trees, 9, 5, HEAVY_LITERAL_SYMBOLS, HEAVY_LITERAL_SYMBOLS,
                               tables.literal_lengths, LITERAL_TABLE_BITS, tables.literal_table))
            return RC_BAD_LITERAL_LIST;
        if (!read_code_lengths(list_bits, trees, 5, 4, position_symbols, HEAVY_POSITION_SYMBOLS,
                               tables.position_lengths, POSITION_TABLE_BITS, tables.position_table))
            return RC_BAD_POSITION_LIST;
    }

    // A copy that the compiler can keep in registers: the lists' reader is
    // passed by reference.
    WideBitReader bits = list_bits;
    const std::uint16_t* const literal_table = tables.literal_table;
    const std::uint8_t* const literal_lengths = tables.literal_lengths;
    const std::uint16_t* const position_table = tables.position_table;
    const std::uint8_t* const position_lengths = tables.position_lengths;
    const unsigned repeat_symbol = position_symbols - 1;
    const unsigned start_pos = state.heavy_pos;
    unsigned last_distance = tables.last_distance;
    std::uint8_t* const out = output;
    std::size_t produced = 0;
    ResultCode result = RC_OK;

    // A literal found in the table, with a length the reader can drop.
    constexpr unsigned LITERAL_ENTRY_LIMIT = (WALK_BITS + 1) << TABLE_VALUE_BITS;
    while (produced < length) {
        // A code found in the table takes at most 16 bits.
        if (bits.count < WALK_BITS) bits.refill();
        const unsigned entry = literal_table[bits.peek(LITERAL_TABLE_BITS)];
        if ((entry < LITERAL_ENTRY_LIMIT) & ((entry & TABLE_VALUE_MASK) < 256)) {
            bits.drop(entry >> TABLE_VALUE_BITS);
            out[produced++] = static_cast<std::uint8_t>(entry);
            continue;
        }
        unsigned symbol = entry & TABLE_VALUE_MASK;
        if (symbol < HEAVY_LITERAL_SYMBOLS) {
            const unsigned code_length = entry >> TABLE_VALUE_BITS;
            if (code_length > WALK_BITS) {
                result = RC_CORRUPT_CODE;
                break;
            }
            bits.drop(code_length);
        } else {
            // The table index and up to two walks of 16 bits.
            bits.refill();
            bits.drop(LITERAL_TABLE_BITS);
            unsigned taken = LITERAL_TABLE_BITS;
            TreeWalk walk = walk_tree(trees, symbol, bits.peek(WALK_BITS), HEAVY_LITERAL_SYMBOLS);
            if (!walk.leaf && walk.steps == WALK_BITS) {
                // Codes of 29 to 31 bits go on past the first 16 bits after the table index.
                bits.drop(WALK_BITS);
                taken += WALK_BITS;
                walk = walk_tree(trees, walk.node, bits.peek(WALK_BITS), HEAVY_LITERAL_SYMBOLS);
            }
            if (!walk.leaf || literal_lengths[walk.node] != taken + walk.steps) {
                result = RC_CORRUPT_CODE;
                break;
            }
            bits.drop(walk.steps);
            symbol = walk.node;
        }

        if (symbol < 256) {
            out[produced++] = static_cast<std::uint8_t>(symbol);
            continue;
        }

        // A position code with its walk takes at most 24 bits, the extra bits 12.
        if (bits.count < 36) bits.refill();
        const unsigned position_entry = position_table[bits.peek(POSITION_TABLE_BITS)];
        unsigned position = position_entry & TABLE_VALUE_MASK;
        if (position < position_symbols) {
            const unsigned code_length = position_entry >> TABLE_VALUE_BITS;
            if (code_length > WALK_BITS) {
                result = RC_CORRUPT_CODE;
                break;
            }
            bits.drop(code_length);
        } else {
            bits.drop(POSITION_TABLE_BITS);
            const TreeWalk walk = walk_tree(trees, position, bits.peek(WALK_BITS), position_symbols);
            if (!walk.leaf || position_lengths[walk.node] != POSITION_TABLE_BITS + walk.steps) {
                result = RC_CORRUPT_CODE;
                break;
            }
            bits.drop(walk.steps);
            position = walk.node;
        }

        unsigned distance;
        if (position == repeat_symbol) {
            distance = last_distance;
        } else {
            distance = position;
            if (position >= 2) {
                const unsigned extra = position - 1;
                distance = (1u << extra) + bits.peek(extra);
                bits.drop(extra);
            }
            last_distance = distance;
        }

        // Within the window, distance d and d AND mask pick the same byte.
        const unsigned back = (distance & mask) + 1;
        const unsigned match_length = symbol - 253;
        std::uint8_t* dst = out + produced;
        if (back > produced) {
            copy_match(dst, out, out + length, decoders.history.data(), mask, start_pos, back, match_length);
        } else if (back == 1) {
            std::memset(dst, dst[-1], match_length);
        } else if (back >= 16 && produced + match_length + 15 <= length) {
            // 16 bytes at a time only where every byte stored lies inside the
            // track's length, which later items write again, exactly.
            const std::uint8_t* src = dst - back;
            std::uint8_t* const end = dst + match_length;
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < end);
        } else if (back >= 8 && produced + match_length + 7 <= length) {
            const std::uint8_t* src = dst - back;
            std::uint8_t* const end = dst + match_length;
            do {
                std::memcpy(dst, src, 8);
                dst += 8;
                src += 8;
            } while (dst < end);
        } else {
            const std::uint8_t* src = dst - back;
            for (unsigned b = 0; b < match_length; ++b) dst[b] = src[b];
        }
        produced += match_length;
    }

    store_track_in_window(decoders.history.data(), mask, start_pos, out, produced);

    state.heavy_pos = static_cast<std::uint16_t>(start_pos + produced);
    tables.last_distance = static_cast<std::uint16_t>(last_distance);
    return result;
}

}  // namespace vrax
