#pragma once
// The implementations behind crc16_update and sum16, exposed so that tests
// can check each one whatever the CPU chooses.
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VRAX_CRC16_CLMUL 1
#endif

namespace vrax::detail {

std::uint16_t crc16_update_portable(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
std::uint16_t sum16_portable(const std::uint8_t* data, std::size_t length);

#ifdef VRAX_CRC16_CLMUL
// Needs PCLMULQDQ and SSE4.1; call only when crc16_clmul_supported().
std::uint16_t crc16_update_clmul(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
bool crc16_clmul_supported();
#endif

}  // namespace vrax::detail
