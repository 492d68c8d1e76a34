#pragma once
// Each byte value at its own index, with room behind the last for a 16-byte
// load: the window decoders' fast items copy a literal's byte from here as a
// match copies its source, so that the two need no branch between them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vrax {

inline constexpr std::size_t BYTE_VALUES_ROOM = 16;

constexpr std::array<std::uint8_t, 256 + BYTE_VALUES_ROOM> make_byte_values() {
    std::array<std::uint8_t, 256 + BYTE_VALUES_ROOM> values{};
    for (unsigned v = 0; v < 256; ++v) values[v] = static_cast<std::uint8_t>(v);
    return values;
}

inline constexpr std::array<std::uint8_t, 256 + BYTE_VALUES_ROOM> byte_values = make_byte_values();

}  // namespace vrax
