#pragma once
// Writes bit streams for the decoder tests, most significant bit first, as
// the decoders read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace vrax::test {

class BitWriter {
public:
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t bit_count() const { return count_; }
    // The stream padded with zero bytes to a whole packed buffer.
    std::vector<std::uint8_t> buffer() const {
        std::vector<std::uint8_t> padded = bytes_;
        padded.resize(std::max(padded.size(), TRACK_BUFFER_SIZE), 0);
        return padded;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t count_ = 0;
};

// The position code of MEDIUM and DEEP: the first value of each code length
// and its code; the codes that follow count up.
struct CodeRange {
    unsigned first_value, last_value, bits, first_code;
};
inline constexpr CodeRange CODE_RANGES[] = {
    {0, 0, 3, 0b000},      {1, 3, 4, 0b0010},      {4, 11, 5, 0b01010},
    {12, 23, 6, 0b100100}, {24, 47, 7, 0b1100000}, {48, 63, 8, 0b11110000},
};

inline void put_position_code(BitWriter& w, unsigned value) {
    for (const CodeRange& r : CODE_RANGES)
        if (value <= r.last_value) return w.put(r.first_code + value - r.first_value, r.bits);
}

}  // namespace vrax::test
