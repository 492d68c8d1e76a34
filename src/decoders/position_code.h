#pragma once
// The position code shared by MEDIUM and DEEP: a prefix code of 3 to 8 bits
// for a value 0 to 63, decoded from an 8-bit look-ahead by two tables.
#include <array>
#include <cstdint>

namespace vrax {

// Code length of value v; the codes of equal length are consecutive numbers.
constexpr unsigned position_code_length(unsigned v) {
    return v < 1 ? 3 : v < 4 ? 4 : v < 12 ? 5 : v < 24 ? 6 : v < 48 ? 7 : 8;
}

// Each value v fills 2^(8 - L(v)) consecutive look-ahead entries, in order.
constexpr std::array<std::uint8_t, 256> make_position_table(bool lengths) {
    std::array<std::uint8_t, 256> table{};
    unsigned i = 0;
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned bits = position_code_length(v);
        for (unsigned n = 0; n < (1u << (8 - bits)); ++n)
            table[i++] = static_cast<std::uint8_t>(lengths ? bits : v);
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> pos_high_table = make_position_table(false);
inline constexpr std::array<std::uint8_t, 256> pos_bits_table = make_position_table(true);

static_assert(pos_high_table[255] == 63 && pos_bits_table[255] == 8);

// A distance 0 to 16383: the position code of its high 6 bits, then its low
// byte. Consumes L + 8 bits; the reader must hold at least 16.
template <class Reader>
inline std::uint16_t decode_position(Reader& bits) {
    const std::uint32_t ahead = bits.peek(16);
    const std::uint32_t i = ahead >> 8;
    const unsigned length = pos_bits_table[i];
    const std::uint32_t low = (ahead >> (8 - length)) & 0xFF;
    bits.drop(length + 8);
    return static_cast<std::uint16_t>(pos_high_table[i] << 8 | low);
}

}  // namespace vrax
