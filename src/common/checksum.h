#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vrax {

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
inline constexpr std::uint16_t CRC16_POLYNOMIAL = 0xA001;

// Tables for slicing by eight: crc16_tables[0] is the classic byte table;
// crc16_tables[k][b] is the CRC of byte b followed by k zero bytes.
using Crc16Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Crc16Tables make_crc16_tables() {
    Crc16Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t c = static_cast<std::uint16_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ CRC16_POLYNOMIAL)
                        : static_cast<std::uint16_t>(c >> 1);
        t[0][b] = c;
    }
    for (unsigned b = 0; b < 256; ++b)
        for (int k = 1; k < 8; ++k)
            t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
    return t;
}

inline constexpr Crc16Tables crc16_tables = make_crc16_tables();

// Continues a CRC over more bytes; crc16_update(0, p, n) == crc16(p, n).
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length);

inline std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
    return crc16_update(0, data, length);
}

// Sum of the bytes as unsigned values, modulo 65536.
std::uint16_t sum16(const std::uint8_t* data, std::size_t length);

// Copies `length` bytes from `from` to `to` (which do not overlap) and
// returns their sum16, in one pass over them.
std::uint16_t copy_sum16(std::uint8_t* to, const std::uint8_t* from, std::size_t length);

}  // namespace vrax
