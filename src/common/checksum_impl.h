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
// 16 bytes at a time (SSE2 where the build has it, else the portable loop).
std::uint16_t sum16_vector(const std::uint8_t* data, std::size_t length);
std::uint16_t copy_sum16_vector(std::uint8_t* to, const std::uint8_t* from, std::size_t length);

#ifdef VRAX_CRC16_CLMUL
// The CRC by carry-less multiplication, 16 bytes to a step, and the same on
// 32 and 64 bytes at once. Call each only when crc16_kernel() is at least
// its level.
enum Crc16Kernel { CRC16_PORTABLE, CRC16_CLMUL, CRC16_VPCLMUL_AVX2, CRC16_VPCLMUL_AVX512 };
Crc16Kernel crc16_kernel();
// Needs PCLMULQDQ and SSE4.1.
std::uint16_t crc16_update_clmul(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
// Needs VPCLMULQDQ and AVX2, with the system saving the 256-bit registers.
std::uint16_t crc16_update_vpclmul_avx2(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
// Needs VPCLMULQDQ and AVX-512F, with the system saving the 512-bit registers.
std::uint16_t crc16_update_vpclmul_avx512(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
// 32 bytes at a time; call only where cpu_features().avx2.
std::uint16_t sum16_avx2(const std::uint8_t* data, std::size_t length);
std::uint16_t copy_sum16_avx2(std::uint8_t* to, const std::uint8_t* from, std::size_t length);
#endif

}  // namespace vrax::detail
