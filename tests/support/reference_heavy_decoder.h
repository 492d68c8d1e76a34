#pragma once
// HEAVY1 and HEAVY2 as the format describes them: the reference bit reader,
// tables of plain values built by walking the code tree node by node, code
// lengths looked up beside the tables, every match byte copied one at a time
// through the window. The decoder's fast paths (packed table entries, the
// ordered table build, the wide reader, block copies) are held to this.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/decode_result.h"
#include "decoders/decoder_state.h"
#include "support/reference_bit_reader.h"

namespace vrax::test {

// Builds the table of plain values (2^table_bits entries) and the tree links
// below it by visiting the code tree depth first, the 0 side first: codes of
// each length go to the symbols of that length in increasing order. Stops at
// the first node that needs a code longer than 32 bits or a node number of
// 2n - 1 or more; what was written until then stays.
class ReferenceTableBuild {
public:
    ReferenceTableBuild(std::uint16_t* left, std::uint16_t* right, unsigned symbol_count,
                        const std::uint8_t* lengths, unsigned table_bits, std::uint16_t* table)
        : left_(left), right_(right), lengths_(lengths), table_(table), symbol_count_(symbol_count),
          table_bits_(table_bits), next_node_(symbol_count), fill_count_((1u << table_bits) / 2) {}

    DecodeResult run() {
        visit();
        if (error_ == VRAX_OK) visit();
        return error_;
    }

private:
    // The next symbol of `length` in increasing order, or none.
    bool next_symbol(unsigned& symbol) {
        for (; scan_ < symbol_count_; ++scan_)
            if (lengths_[scan_] == code_length_) {
                symbol = scan_++;
                return true;
            }
        return false;
    }

    unsigned visit() {
        if (error_ != VRAX_OK) return 0;
        if (code_length_ == depth_) {
            unsigned symbol;
            if (code_length_ <= 32 && next_symbol(symbol)) {
                std::fill_n(table_ + fill_pos_, fill_count_, static_cast<std::uint16_t>(symbol));
                fill_pos_ += fill_count_;
                return symbol;
            }
            ++code_length_;
            fill_count_ >>= 1;
            scan_ = 0;
        }
        ++depth_;
        if (depth_ <= table_bits_) {
            visit();
            visit();
            --depth_;
            return 0;
        }
        if (depth_ > 32) {
            error_ = DECODE_TABLE_TOO_DEEP;
            return 0;
        }
        const unsigned node = next_node_++;
        if (node >= 2 * symbol_count_ - 1) {
            error_ = DECODE_TABLE_OUT_OF_NODES;
            return 0;
        }
        left_[node] = static_cast<std::uint16_t>(visit());
        right_[node] = static_cast<std::uint16_t>(visit());
        if (depth_ == table_bits_ + 1) table_[fill_pos_++] = static_cast<std::uint16_t>(node);
        --depth_;
        return node;
    }

    std::uint16_t* left_;
    std::uint16_t* right_;
    const std::uint8_t* lengths_;
    std::uint16_t* table_;
    unsigned symbol_count_, table_bits_, next_node_, fill_count_;
    unsigned code_length_ = 1, depth_ = 1, fill_pos_ = 0, scan_ = 0;
    DecodeResult error_ = VRAX_OK;
};

inline DecodeResult reference_build_table(std::uint16_t* left, std::uint16_t* right, unsigned symbol_count,
                                        const std::uint8_t* lengths, unsigned table_bits, std::uint16_t* table) {
    return ReferenceTableBuild(left, right, symbol_count, lengths, table_bits, table).run();
}

// Everything of the run that a HEAVY track reads and changes.
struct ReferenceHeavy {
    std::vector<std::uint8_t> history = std::vector<std::uint8_t>(HISTORY_SIZE, 0);
    std::uint16_t heavy_pos = 0;
    std::uint16_t last_distance = 0;
    std::uint8_t literal_lengths[HEAVY_LITERAL_SYMBOLS] = {};
    std::uint8_t position_lengths[HEAVY_POSITION_SYMBOLS] = {};
    std::uint16_t literal_table[1u << LITERAL_TABLE_BITS] = {};  // plain values
    std::uint16_t position_table[1u << POSITION_TABLE_BITS] = {};
    std::uint16_t left[TREE_ENTRIES] = {};
    std::uint16_t right[TREE_ENTRIES] = {};
};

namespace reference_heavy_detail {

inline unsigned take(BitReader& bits, unsigned n) {
    const unsigned value = n == 0 ? 0 : bits.peek(n);
    bits.drop(n);
    return value;
}

inline bool read_list(BitReader& bits, ReferenceHeavy& h, unsigned count_bits, unsigned length_bits,
                      unsigned symbols, std::uint8_t* lengths, unsigned table_bits, std::uint16_t* table) {
    const unsigned count = take(bits, count_bits);
    if (count == 0) {
        const unsigned value = take(bits, count_bits);
        std::fill_n(lengths, symbols, std::uint8_t{0});
        std::fill_n(table, 1u << table_bits, static_cast<std::uint16_t>(value));
        return true;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned length = take(bits, length_bits);
        if (i < symbols) lengths[i] = static_cast<std::uint8_t>(length);
    }
    for (unsigned i = count; i < symbols; ++i) lengths[i] = 0;
    return reference_build_table(h.left, h.right, symbols, lengths, table_bits, table) == VRAX_OK;
}

// Walks from a table value that is no symbol, bit by bit, at most 16 links
// at a time, reading again after 16 links while `second_round`. Returns
// false when the walk leaves the arrays, does not end, or ends on a symbol
// whose code length is not the number of bits it took.
inline bool walk(BitReader& bits, const ReferenceHeavy& h, unsigned node, unsigned leaf_limit,
                 const std::uint8_t* lengths, unsigned table_bits, bool second_round, unsigned& symbol) {
    bits.drop(table_bits);
    unsigned taken = table_bits;
    for (unsigned round = 0; round < (second_round ? 2u : 1u); ++round) {
        const unsigned ahead = bits.peek(16);
        for (unsigned k = 0; k < 16; ++k) {
            if (node >= TREE_ENTRIES) return false;
            node = ((ahead >> (15 - k)) & 1) != 0 ? h.right[node] : h.left[node];
            if (node < leaf_limit) {
                if (lengths[node] != taken + k + 1) return false;
                bits.drop(k + 1);
                symbol = node;
                return true;
            }
        }
        bits.drop(16);
        taken += 16;
    }
    return false;
}

}  // namespace reference_heavy_detail

// One track: flags as for heavy_decode. Writes the track's bytes to `out`
// (resized to what it produced, which may pass `length` by up to 255).
inline DecodeResult reference_heavy_decode(ReferenceHeavy& h, const std::vector<std::uint8_t>& packed,
                                         std::uint8_t flags, std::uint16_t length, std::vector<std::uint8_t>& out) {
    using namespace reference_heavy_detail;
    const bool second_variant = (flags & 0x08) != 0;
    const unsigned position_symbols = second_variant ? 15 : 14;
    const unsigned mask = second_variant ? 0x1FFF : 0x0FFF;
    out.clear();
    BitReader bits;
    bits.begin(packed.data(), packed.data() + packed.size());
    if ((flags & 0x02) != 0) {
        if (!read_list(bits, h, 9, 5, HEAVY_LITERAL_SYMBOLS, h.literal_lengths, LITERAL_TABLE_BITS, h.literal_table))
            return DECODE_BAD_LITERAL_LIST;
        if (!read_list(bits, h, 5, 4, position_symbols, h.position_lengths, POSITION_TABLE_BITS, h.position_table))
            return DECODE_BAD_POSITION_LIST;
    }
    const unsigned start = h.heavy_pos;
    DecodeResult result = VRAX_OK;
    while (out.size() < length) {
        unsigned symbol = h.literal_table[bits.peek(LITERAL_TABLE_BITS)];
        if (symbol < HEAVY_LITERAL_SYMBOLS) {
            if (h.literal_lengths[symbol] > 16) {
                result = DECODE_CORRUPT_CODE;
                break;
            }
            bits.drop(h.literal_lengths[symbol]);
        } else if (!walk(bits, h, symbol, HEAVY_LITERAL_SYMBOLS, h.literal_lengths, LITERAL_TABLE_BITS, true, symbol)) {
            result = DECODE_CORRUPT_CODE;
            break;
        }
        if (symbol < 256) {
            out.push_back(static_cast<std::uint8_t>(symbol));
            continue;
        }
        unsigned position = h.position_table[bits.peek(POSITION_TABLE_BITS)];
        if (position < position_symbols) {
            if (h.position_lengths[position] > 16) {
                result = DECODE_CORRUPT_CODE;
                break;
            }
            bits.drop(h.position_lengths[position]);
        } else if (!walk(bits, h, position, position_symbols, h.position_lengths, POSITION_TABLE_BITS, false,
                         position)) {
            result = DECODE_CORRUPT_CODE;
            break;
        }
        unsigned distance = h.last_distance;
        if (position != position_symbols - 1) {
            distance = position < 2 ? position : (1u << (position - 1)) + take(bits, position - 1);
            h.last_distance = static_cast<std::uint16_t>(distance);
        }
        const std::size_t back = (distance & mask) + 1;
        for (unsigned n = symbol - 253; n > 0; --n) {
            const std::size_t at = out.size();
            out.push_back(at >= back ? out[at - back] : h.history[(start + at - back) & mask]);
        }
    }
    const std::size_t from = out.size() > mask + 1 ? out.size() - (mask + 1) : 0;
    for (std::size_t i = from; i < out.size(); ++i) h.history[(start + i) & mask] = out[i];
    h.heavy_pos = static_cast<std::uint16_t>(start + out.size());
    return result;
}

}  // namespace vrax::test
