#include <algorithm>
#include <bit>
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
// The tables hold each symbol's code length beside it (packed entries).
// Values below `alphabet` (the largest alphabet that may read the table)
// always carry lengths[value], whatever wrote the entry, so that a track
// decodes as the plain table and the lengths would decode it.
template <unsigned length_bits>
bool read_code_lengths(WideBitReader& bits, HuffmanTrees& trees, unsigned count_bits, unsigned symbols, unsigned alphabet, std::uint8_t* lengths, unsigned table_bits,
                       std::uint16_t* table) {
    const unsigned count = read_bits(bits, count_bits);
    if (count == 0) {
        const unsigned value = read_bits(bits, count_bits);
        std::fill_n(lengths, symbols, std::uint8_t{0});
        std::fill_n(table, 1u << table_bits, packed_entry(value, value < alphabet ? lengths[value] : 0));
        return true;
    }
    // One refill serves as many lengths as 56 bits hold, each taken from the
    // loaded bits at its own place.
    constexpr unsigned per_refill = 56 / length_bits;
    constexpr unsigned length_mask = (1u << length_bits) - 1;
    const unsigned stored = std::min(count, symbols);
    unsigned i = 0;
    for (; i + per_refill <= stored; i += per_refill) {
        bits.refill();
        for (unsigned k = 0; k < per_refill; ++k)
            lengths[i + k] = static_cast<std::uint8_t>(bits.buffer >> (64 - length_bits * (k + 1)) & length_mask);
        bits.drop(per_refill * length_bits);
    }
    for (; i < stored; ++i) lengths[i] = static_cast<std::uint8_t>(read_bits(bits, length_bits));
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

// The position table as the fast loop reads it, for one variant: per entry
// the bits the code and its extra bits take, the mask of the extra bits and
// the distance they are added to, or a mark for the repeat symbol, or for
// what the general path must take (a tree walk, a length above 16).
inline constexpr std::uint32_t POSITION_GENERAL = 1u << 31;
inline constexpr std::uint32_t POSITION_REPEAT = 1u << 30;
inline constexpr unsigned POSITION_MASK_SHIFT = 5;
inline constexpr unsigned POSITION_BASE_SHIFT = 17;

void build_position_lookup(const std::uint16_t* table, unsigned position_symbols, std::uint32_t* lookup) {
    // The entry of each position symbol for a code of no bits: symbol p >= 2
    // has p - 1 extra bits added to 2^(p - 1), and 0 and 1 are distances.
    std::uint32_t by_symbol[16];
    for (unsigned position = 0; position < 16; ++position) {
        const unsigned extra = position >= 2 ? position - 1 : 0;
        const unsigned base = position >= 2 ? 1u << extra : position;
        by_symbol[position] = base << POSITION_BASE_SHIFT | ((1u << extra) - 1) << POSITION_MASK_SHIFT | extra;
        if (position == position_symbols - 1) by_symbol[position] = POSITION_REPEAT;
    }
    for (unsigned i = 0; i < (1u << POSITION_TABLE_BITS); ++i) {
        const unsigned position = entry_value(table[i]);
        const unsigned code_length = entry_length(table[i]);
        const bool general = position >= position_symbols || code_length > WALK_BITS;
        lookup[i] = general ? POSITION_GENERAL : by_symbol[position & 15] + code_length;
    }
}

// A track in progress: what the items read and where they go.
struct Track {
    const HeavyTables& tables;
    const HuffmanTrees& trees;
    const std::uint8_t* history;
    std::uint8_t* out;
    std::size_t produced;
    std::size_t length;
    unsigned mask;
    unsigned position_symbols;
    unsigned start_pos;
    unsigned last_distance;
    WideBitReader bits;
};

// Copies a match inside the track's length, or one whose stores behind it
// the track writes again.
inline void copy_within(std::uint8_t* dst, unsigned back, unsigned match_length) {
    const std::uint8_t* const src = dst - back;
    if (back >= 16) {
        std::memcpy(dst, src, 16);
        for (unsigned k = 16; k < match_length; k += 16) std::memcpy(dst + k, src + k, 16);
    } else if (back == 1) {
        std::memset(dst, dst[-1], match_length);
    } else if (back >= 8) {
        for (unsigned k = 0; k < match_length; k += 8) std::memcpy(dst + k, src + k, 8);
    } else {
        for (unsigned k = 0; k < match_length; ++k) dst[k] = src[k];
    }
}

// A match that begins before the track; out of line, so that the fast loop
// keeps its values in registers.
[[gnu::noinline]] void copy_from_window(const Track& t, std::uint8_t* dst, unsigned back, unsigned match_length) {
    copy_match(dst, t.out, t.out + t.length, t.history, t.mask, t.start_pos, back, match_length);
}

// The fast loop refills without a check, so 8 bytes must be left to load,
// and stores up to 15 bytes behind a match of up to 256 bytes, so that much
// must be left of the track's length, which later items write again.
inline constexpr std::size_t FAST_INPUT_MARGIN = 8;
inline constexpr std::size_t FAST_OUTPUT_MARGIN = 256 + 16;

// Decodes items while both margins hold and each item's codes are found in
// the tables with lengths up to 16. Leaves any other item to the general
// path, unread.
template <unsigned mask>
[[gnu::noinline]] void decode_fast(Track& t) {
    if (t.length <= FAST_OUTPUT_MARGIN || t.bits.end - t.bits.next < static_cast<std::ptrdiff_t>(FAST_INPUT_MARGIN))
        return;
    const HeavyTables& tables = t.tables;
    std::uint8_t* const out = t.out;
    std::uint8_t* dst = out + t.produced;
    std::uint8_t* const fast_end = out + (t.length - FAST_OUTPUT_MARGIN);
    const std::uint8_t* const in_last = t.bits.end - FAST_INPUT_MARGIN;
    unsigned last_distance = t.last_distance;
    std::uint64_t buffer = t.bits.buffer;
    unsigned count = t.bits.count;
    const std::uint8_t* next = t.bits.next;

    const auto refill = [&] {
        std::uint64_t word;
        std::memcpy(&word, next, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        buffer |= word >> count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    if (dst >= fast_end || next > in_last) return;
    refill();
    // After a refill 56 bits are loaded: a literal code of up to 16 bits, a
    // position code of up to 16 and 12 extra bits. At least 12 are left
    // after an item, so the next item's entry is looked up before the
    // refill that follows, which does not change the loaded bits.
    unsigned entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];
    for (;;) {
        // A literal below 256 with a code length below 16.
        if ((entry & (0xC000 | 0x30)) == 0) {
            buffer <<= entry_length(entry);
            count -= entry_length(entry);
            *dst++ = static_cast<std::uint8_t>(entry_value(entry));
            entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];
        } else {
            const unsigned symbol = entry_value(entry);
            const unsigned code_length = entry_length(entry);
            if (symbol < 256 || symbol >= HEAVY_LITERAL_SYMBOLS || code_length > WALK_BITS) break;
            const std::uint64_t after_symbol = buffer << code_length;
            const std::uint32_t position = tables.position_lookup[after_symbol >> (64 - POSITION_TABLE_BITS)];
            if ((position & POSITION_GENERAL) != 0) break;
            const unsigned taken = position & 31;
            const unsigned extra = static_cast<unsigned>(std::rotl(after_symbol, static_cast<int>(taken))) &
                                   (position >> POSITION_MASK_SHIFT & 0xFFF);
            const unsigned distance = (position & POSITION_REPEAT) != 0
                                          ? last_distance
                                          : (position >> POSITION_BASE_SHIFT & 0x1FFF) + extra;
            last_distance = distance;
            buffer = after_symbol << taken;
            count -= code_length + taken;
            // The next entry is on its way while the match is copied.
            entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];

            const unsigned back = (distance & mask) + 1;
            const unsigned match_length = symbol - 253;
            // From the track's output, or from one stretch of the window
            // (what is read behind it stays inside the history and is
            // written again later): 16 bytes at a time, whichever it is.
            const std::size_t done = static_cast<std::size_t>(dst - out);
            const bool in_output = back <= done;
            const std::size_t slot = (t.start_pos + done - back) & mask;
            const std::uint8_t* const src = in_output ? dst - back : t.history + slot;
            static_assert(HISTORY_SIZE >= 0x2000 + 15);
            if ((in_output & (back >= 16)) |
                (!in_output & (back - done >= match_length) & (slot + match_length <= mask + 1))) {
                std::memcpy(dst, src, 16);
                for (unsigned k = 16; k < match_length; k += 16) std::memcpy(dst + k, src + k, 16);
            } else if (in_output) {
                copy_within(dst, back, match_length);
            } else {
                copy_from_window(t, dst, back, match_length);
            }
            dst += match_length;
        }
        if (dst >= fast_end || next > in_last) break;
        refill();
    }
    t.produced = static_cast<std::size_t>(dst - out);
    t.last_distance = last_distance;
    t.bits.buffer = buffer;
    t.bits.count = count;
    t.bits.next = next;
}

// Decodes one item, whatever its codes and wherever it lies.
ResultCode decode_item(Track& t) {
    WideBitReader& bits = t.bits;
    const HeavyTables& tables = t.tables;

    // A code found in the table takes at most 16 bits.
    if (bits.count < WALK_BITS) bits.refill();
    const unsigned entry = tables.literal_table[bits.peek(LITERAL_TABLE_BITS)];
    unsigned symbol = entry_value(entry);
    if (symbol < HEAVY_LITERAL_SYMBOLS) {
        const unsigned code_length = entry_length(entry);
        if (code_length > WALK_BITS) return RC_CORRUPT_CODE;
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
        if (!walk.leaf || tables.literal_lengths[walk.node] != taken + walk.steps) return RC_CORRUPT_CODE;
        bits.drop(walk.steps);
        symbol = walk.node;
    }

    if (symbol < 256) {
        t.out[t.produced++] = static_cast<std::uint8_t>(symbol);
        return RC_OK;
    }

    // A position code with its walk takes at most 24 bits, the extra bits 12.
    if (bits.count < 36) bits.refill();
    const unsigned position_entry = tables.position_table[bits.peek(POSITION_TABLE_BITS)];
    unsigned position = entry_value(position_entry);
    if (position < t.position_symbols) {
        const unsigned code_length = entry_length(position_entry);
        if (code_length > WALK_BITS) return RC_CORRUPT_CODE;
        bits.drop(code_length);
    } else {
        bits.drop(POSITION_TABLE_BITS);
        const TreeWalk walk = walk_tree(t.trees, position, bits.peek(WALK_BITS), t.position_symbols);
        if (!walk.leaf || tables.position_lengths[walk.node] != POSITION_TABLE_BITS + walk.steps)
            return RC_CORRUPT_CODE;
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
    const unsigned match_length = symbol - 253;
    std::uint8_t* const dst = t.out + t.produced;
    if (back > t.produced) {
        copy_match(dst, t.out, t.out + t.length, t.history, t.mask, t.start_pos, back, match_length);
    } else if (back == 1 || t.produced + match_length + 15 <= t.length) {
        copy_within(dst, back, match_length);
    } else {
        // Near the track's end: no store behind the match.
        const std::uint8_t* const src = dst - back;
        for (unsigned k = 0; k < match_length; ++k) dst[k] = src[k];
    }
    t.produced += match_length;
    return RC_OK;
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

    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    if ((flags & CFLAG_NEW_TABLES) != 0) {
        if (!read_code_lengths<5>(bits, trees, 9, HEAVY_LITERAL_SYMBOLS, HEAVY_LITERAL_SYMBOLS,
                               tables.literal_lengths, LITERAL_TABLE_BITS, tables.literal_table))
            return RC_BAD_LITERAL_LIST;
        if (!read_code_lengths<4>(bits, trees, 5, position_symbols, HEAVY_POSITION_SYMBOLS,
                               tables.position_lengths, POSITION_TABLE_BITS, tables.position_table))
            return RC_BAD_POSITION_LIST;
    }

    // Most tracks keep the tables of the track before.
    if (tables.lookup_symbols != position_symbols ||
        std::memcmp(tables.lookup_source, tables.position_table, sizeof tables.position_table) != 0) {
        build_position_lookup(tables.position_table, position_symbols, tables.position_lookup);
        std::memcpy(tables.lookup_source, tables.position_table, sizeof tables.position_table);
        tables.lookup_symbols = static_cast<std::uint16_t>(position_symbols);
    }
    Track t{tables, trees, decoders.history.data(), output, 0, length, mask, position_symbols,
            state.heavy_pos, tables.last_distance, bits};
    ResultCode result = RC_OK;
    while (t.produced < length) {
        if (second_variant)
            decode_fast<0x1FFF>(t);
        else
            decode_fast<0x0FFF>(t);
        if (t.produced >= length) break;
        result = decode_item(t);
        if (result != RC_OK) break;
    }

    store_track_in_window(decoders.history.data(), mask, t.start_pos, output, t.produced);
    state.heavy_pos = static_cast<std::uint16_t>(t.start_pos + t.produced);
    tables.last_distance = static_cast<std::uint16_t>(t.last_distance);
    return result;
}

}  // namespace vrax
