#pragma once
// The code-length lists at the start of a HEAVY track with new tables, and
// the tables built from them.
#include <algorithm>
#include <cstdint>

#include "decoders/bit_reader.h"
#include "decoders/decoder_state.h"
#include "decoders/huffman_table.h"

namespace vrax::heavy {

inline unsigned read_bits(WideBitReader& bits, unsigned n) {
    if (bits.count < n) bits.refill();
    const unsigned value = bits.peek(n);
    bits.drop(n);
    return value;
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
enum class ListRead { FAILED, ONE_VALUE, BUILT };

template <unsigned length_bits>
inline ListRead read_code_lengths(WideBitReader& bits, HuffmanTrees& trees, unsigned count_bits, unsigned symbols,
                       unsigned alphabet, std::uint8_t* lengths, unsigned table_bits, std::uint16_t* table) {
    const unsigned count = read_bits(bits, count_bits);
    if (count == 0) {
        const unsigned value = read_bits(bits, count_bits);
        std::fill_n(lengths, symbols, std::uint8_t{0});
        std::fill_n(table, 1u << table_bits, packed_entry(value, value < alphabet ? lengths[value] : 0));
        return ListRead::ONE_VALUE;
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
    for (unsigned surplus = stored; surplus < count; ++surplus) read_bits(bits, length_bits);
    for (unsigned rest = count; rest < symbols; ++rest) lengths[rest] = 0;
    // A successful build fills every entry; a failed one leaves entries of
    // earlier tables, whose lengths may have changed since.
    if (build_decode_table(trees, static_cast<std::uint16_t>(symbols), lengths, table_bits, table, alphabet) ==
        VRAX_OK)
        return ListRead::BUILT;
    add_code_lengths(table, table_bits, lengths, alphabet);
    return ListRead::FAILED;
}

}  // namespace vrax::heavy
