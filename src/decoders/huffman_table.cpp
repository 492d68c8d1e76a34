#include "decoders/huffman_table.h"

#include <algorithm>
#include <cstring>

#include "decoders/decoder_state.h"

namespace vrax {

namespace {

inline constexpr unsigned MAX_SYMBOLS = 510;
inline constexpr unsigned MAX_TABLE_BITS = 16;

struct TableBuildState {
    HuffmanTrees* trees;
    std::uint16_t* table;
    unsigned table_bits;
    unsigned node_limit;  // 2n - 1: the first node number that may not be used
    unsigned code_length = 1;
    unsigned depth = 1;
    unsigned fill_count;
    unsigned fill_pos = 0;
    unsigned next_node;
    unsigned length_limit;
    const std::uint8_t* code_lengths;
    DecodeResult first_error = VRAX_OK;
    // The symbols of each length in increasing order, and how far the
    // traversal has handed them out: next_symbol[L] indexes by_length.
    unsigned length_start[MAX_CODE_DEPTH + 2];
    unsigned next_symbol;  // index into by_length for the current code_length
    std::uint16_t by_length[MAX_SYMBOLS];
};

// The entry of `value` in a table built with `length_limit` (0: plain).
std::uint16_t table_entry(unsigned value, const std::uint8_t* code_lengths, unsigned length_limit) {
    if (length_limit == 0) return static_cast<std::uint16_t>(value);
    return packed_entry(value, value < length_limit ? code_lengths[value] : 0);
}

// Settles one node at `depth`; returns its symbol, its node number, or 0 for a
// node above table depth.
unsigned build_visit(TableBuildState& s) {
    if (s.first_error != VRAX_OK) return 0;
    if (s.code_length == s.depth) {
        if (s.code_length <= MAX_CODE_DEPTH && s.next_symbol < s.length_start[s.code_length + 1]) {
            const unsigned symbol = s.by_length[s.next_symbol++];
            std::fill_n(s.table + s.fill_pos, s.fill_count, table_entry(symbol, s.code_lengths, s.length_limit));
            s.fill_pos += s.fill_count;
            return symbol;
        }
        ++s.code_length;
        s.fill_count >>= 1;
        if (s.code_length <= MAX_CODE_DEPTH) s.next_symbol = s.length_start[s.code_length];
    }
    ++s.depth;
    if (s.depth <= s.table_bits) {
        build_visit(s);
        build_visit(s);
        --s.depth;
        return 0;
    }
    if (s.depth > MAX_CODE_DEPTH) {
        s.first_error = DECODE_TABLE_TOO_DEEP;
        return 0;
    }
    const unsigned k = s.next_node++;
    if (k >= s.node_limit) {
        s.first_error = DECODE_TABLE_OUT_OF_NODES;
        return 0;
    }
    s.trees->left_child[k] = static_cast<std::uint16_t>(build_visit(s));
    s.trees->right_child[k] = static_cast<std::uint16_t>(build_visit(s));
    if (s.depth == s.table_bits + 1) {
        s.table[s.fill_pos++] = table_entry(k, s.code_lengths, s.length_limit);
    }
    --s.depth;
    return k;
}

// Fills one run of 2^shift entries per symbol, in order, from table[pos];
// the symbols all have code length `length` and the runs all the same size,
// so the stores are chosen once for all of them.
void fill_runs(std::uint16_t* table, unsigned pos, const std::uint16_t* symbols, unsigned count,
               unsigned length, unsigned shift, unsigned length_limit) {
    // A packed entry carries `length`, code_lengths[symbol], beside the symbol.
    const auto entry = [&](unsigned symbol) -> std::uint64_t {
        return length_limit == 0 ? symbol : packed_entry(symbol, symbol < length_limit ? length : 0);
    };
    const unsigned run = 1u << shift;
    if (run >= 8) {
        // Eight entries a store (a vector type the compilers lower to what
        // the target has).
        using EightEntries = std::uint16_t __attribute__((vector_size(16)));
        for (unsigned i = 0; i < count; ++i, pos += run) {
            const EightEntries eight = EightEntries{} + static_cast<std::uint16_t>(entry(symbols[i]));
            for (unsigned k = 0; k < run; k += 8) std::memcpy(table + pos + k, &eight, sizeof eight);
        }
    } else if (run == 4) {
        for (unsigned i = 0; i < count; ++i, pos += 4) {
            const std::uint64_t four = entry(symbols[i]) * 0x0001000100010001u;
            std::memcpy(table + pos, &four, sizeof four);
        }
    } else if (run == 2) {
        for (unsigned i = 0; i < count; ++i, pos += 2) {
            const std::uint32_t two = static_cast<std::uint32_t>(entry(symbols[i]) * 0x00010001u);
            std::memcpy(table + pos, &two, sizeof two);
        }
    } else {
        for (unsigned i = 0; i < count; ++i) table[pos + i] = static_cast<std::uint16_t>(entry(symbols[i]));
    }
}

// For lists that fill the code space, or over-fill it: hands out the codes in
// canonical order, which gives the same table, node numbers and links as the
// traversal (nodes are met depth first, the 0 side first) without visiting
// the nodes above table depth. Such a list always succeeds. `ordered` holds
// the symbols by length, those of length L from length_start[L].
void build_from_codes(HuffmanTrees& trees, unsigned symbol_count, const std::uint16_t* ordered,
                      const unsigned* length_start, const std::uint8_t* code_lengths, unsigned table_bits,
                      std::uint16_t* table, unsigned length_limit) {
    // The codes that fit in the table take consecutive runs of entries.
    const unsigned size = 1u << table_bits;
    unsigned pos = 0;
    for (unsigned length = 1; length <= table_bits; ++length) {
        const unsigned shift = table_bits - length;
        const unsigned count = length_start[length + 1] - length_start[length];
        const unsigned room = (size - pos) >> shift;
        fill_runs(table, pos, ordered + length_start[length], std::min(count, room), length, shift, length_limit);
        if (count >= room) return;  // the code space is full
        pos += count << shift;
    }

    unsigned next_node = symbol_count;
    std::uint64_t code = pos;
    unsigned length = table_bits;
    // path[j - table_bits]: the node of the current code's first j bits.
    unsigned path[MAX_CODE_DEPTH];
    unsigned path_length = 0;
    std::uint64_t path_code = 0;
    unsigned path_code_length = 0;
    for (unsigned i = length_start[table_bits + 1]; i < length_start[MAX_CODE_DEPTH + 1]; ++i, ++code) {
        const unsigned symbol = ordered[i];
        code <<= code_lengths[symbol] - length;
        length = code_lengths[symbol];
        if ((code >> length) != 0) return;  // the code space is full
        unsigned keep = 0;
        while (keep < path_length && table_bits + keep < length &&
               (code >> (length - table_bits - keep)) == (path_code >> (path_code_length - table_bits - keep)))
            ++keep;
        for (unsigned j = table_bits + keep; j < length; ++j) {
            const unsigned k = next_node++;
            path[j - table_bits] = k;
            if (j == table_bits) {
                table[code >> (length - j)] = table_entry(k, code_lengths, length_limit);
            } else {
                const unsigned parent = path[j - 1 - table_bits];
                std::uint16_t* links = ((code >> (length - j)) & 1) != 0 ? trees.right_child : trees.left_child;
                links[parent] = static_cast<std::uint16_t>(k);
            }
        }
        std::uint16_t* links = (code & 1) != 0 ? trees.right_child : trees.left_child;
        links[path[length - 1 - table_bits]] = static_cast<std::uint16_t>(symbol);
        path_length = length - table_bits;
        path_code = code;
        path_code_length = length;
    }
}

// Counting sort by length; lengths above MAX_CODE_DEPTH never get a code
// and go last (`clamp`: there may be such lengths). The symbols are taken in
// four parts side by side, each with counts and places of its own, so that
// a run of equal lengths does not wait on one counter.
template <bool clamp>
void sort_by_length(unsigned symbol_count, const std::uint8_t* code_lengths, unsigned* counts,
                    unsigned* length_start, std::uint16_t* by_length) {
    const auto bucket = [&](unsigned i) -> unsigned {
        if constexpr (clamp) return std::min<unsigned>(code_lengths[i], MAX_CODE_DEPTH + 1);
        VRAX_ASSERT(code_lengths[i] <= MAX_CODE_DEPTH + 1);
        return code_lengths[i];
    };
    const unsigned part = symbol_count / 4;
    unsigned part_counts[4][MAX_CODE_DEPTH + 2] = {};
    for (unsigned i = 0; i < part; ++i)
        for (unsigned p = 0; p < 4; ++p) ++part_counts[p][bucket(i + p * part)];
    for (unsigned i = 4 * part; i < symbol_count; ++i) ++part_counts[3][bucket(i)];
    unsigned fill[4][MAX_CODE_DEPTH + 2];
    unsigned start = 0;
    for (unsigned length = 0; length <= MAX_CODE_DEPTH + 1; ++length) {
        length_start[length] = start;
        counts[length] = 0;
        for (unsigned p = 0; p < 4; ++p) {
            fill[p][length] = start + counts[length];
            counts[length] += part_counts[p][length];
        }
        start += counts[length];
    }
    for (unsigned i = 0; i < part; ++i)
        for (unsigned p = 0; p < 4; ++p) {
            const unsigned symbol = i + p * part;
            by_length[fill[p][bucket(symbol)]++] = static_cast<std::uint16_t>(symbol);
        }
    for (unsigned i = 4 * part; i < symbol_count; ++i)
        by_length[fill[3][bucket(i)]++] = static_cast<std::uint16_t>(i);
}

}  // namespace

DecodeResult build_decode_table(HuffmanTrees& trees, std::uint16_t symbol_count,
                       const std::uint8_t* code_lengths, unsigned table_bits,
                       std::uint16_t* table, unsigned length_limit) {
    // Node numbers run up to 2n - 2, which must stay inside the tree arrays.
    if (symbol_count == 0 || symbol_count > MAX_SYMBOLS) return DECODE_TABLE_OUT_OF_NODES;
    if (table_bits == 0 || table_bits > MAX_TABLE_BITS) return DECODE_TABLE_TOO_DEEP;

    TableBuildState s;
    s.trees = &trees;
    s.table = table;
    s.table_bits = table_bits;
    s.node_limit = 2u * symbol_count - 1;
    s.fill_count = (1u << table_bits) / 2;
    s.next_node = symbol_count;
    s.length_limit = length_limit;
    s.code_lengths = code_lengths;

    unsigned counts[MAX_CODE_DEPTH + 2];
    // Lists of lengths below 32 (5-bit fields, as every caller reads them)
    // need no clamp: each such length is a bucket of its own.
    bool short_lengths = true;
    for (unsigned i = 0; i + 8 <= symbol_count && short_lengths; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, code_lengths + i, sizeof eight);
        short_lengths = (eight & 0xE0E0E0E0E0E0E0E0u) == 0;
    }
    for (unsigned i = symbol_count & ~7u; i < symbol_count; ++i) short_lengths &= code_lengths[i] < 32;
    static_assert(31 <= MAX_CODE_DEPTH);
    if (short_lengths)
        sort_by_length<false>(symbol_count, code_lengths, counts, s.length_start, s.by_length);
    else
        sort_by_length<true>(symbol_count, code_lengths, counts, s.length_start, s.by_length);
    s.next_symbol = s.length_start[1];

    std::uint64_t space = 0;
    for (unsigned length = 1; length <= MAX_CODE_DEPTH; ++length)
        space += std::uint64_t{counts[length]} << (MAX_CODE_DEPTH - length);
    if (space >= (std::uint64_t{1} << MAX_CODE_DEPTH)) {
        build_from_codes(trees, symbol_count, s.by_length, s.length_start, code_lengths, table_bits, table,
                         length_limit);
        return VRAX_OK;
    }

    // Part of the code space is empty: the traversal decides which error.
    build_visit(s);
    if (s.first_error != VRAX_OK) return s.first_error;
    build_visit(s);
    return s.first_error;
}

void add_code_lengths(std::uint16_t* table, unsigned table_bits, const std::uint8_t* code_lengths,
                      unsigned symbol_count) {
    for (std::size_t i = 0; i < (std::size_t{1} << table_bits); ++i) {
        const unsigned value = entry_value(table[i]);
        table[i] = packed_entry(value, value < symbol_count ? code_lengths[value] : 0);
    }
}

}  // namespace vrax
