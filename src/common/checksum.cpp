#include "common/checksum.h"

namespace vrax {

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
    const auto& t = crc16_tables;
    std::uint32_t c = crc;
    while (length >= 8) {
        // The 16-bit CRC only mixes into the first two bytes of each block.
        const std::uint32_t b0 = (data[0] ^ c) & 0xFF;
        const std::uint32_t b1 = (data[1] ^ (c >> 8)) & 0xFF;
        c = t[7][b0] ^ t[6][b1] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
    return static_cast<std::uint16_t>(c);
}

std::uint16_t sum16(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return static_cast<std::uint16_t>(sum);
}

}  // namespace vrax
