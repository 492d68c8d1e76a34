// The fuzzers' own view of an archive's bytes: big-endian fields, the
// CRC-16 computed bit by bit (so that a fault in the library's cannot hide
// itself), and CRCs made right again after a mutation.
#ifndef VRAX_FUZZ_ARCHIVE_BYTES_H
#define VRAX_FUZZ_ARCHIVE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

constexpr std::size_t ARCHIVE_HEADER = 56;
constexpr std::size_t TRACK_HEADER = 20;

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

inline void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// CRC-16/ARC.
inline std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Rewrites the header CRC and each track's DCRC and HCRC, following the
// blocks of the format: 56 header bytes, then 20-byte track headers each
// followed by Plength bytes, for as long as they fit. `shape` may change
// each track header first (its magic, its lengths).
template <class Shape>
void repair_crcs(std::vector<std::uint8_t>& a, Shape shape) {
    if (a.size() < ARCHIVE_HEADER) return;
    put_be16(&a[54], crc16(&a[4], 50));
    for (std::size_t at = ARCHIVE_HEADER; a.size() - at >= TRACK_HEADER;) {
        std::uint8_t* h = &a[at];
        shape(h);
        const std::size_t length = be16(h + 6);
        const std::size_t data_at = at + TRACK_HEADER;
        const bool data_fits = a.size() - data_at >= length;
        if (data_fits) put_be16(h + 16, crc16(&a[data_at], length));
        put_be16(h + 18, crc16(h, 18));
        if (!data_fits) break;
        at = data_at + length;
    }
}

inline void repair_crcs(std::vector<std::uint8_t>& a) {
    repair_crcs(a, [](std::uint8_t*) {});
}

}  // namespace fuzz

#endif
