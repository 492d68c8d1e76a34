#include "common/checksum.h"

#include "common/checksum_impl.h"
#include "common/cpu_features.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef VRAX_CRC16_CLMUL
#include <immintrin.h>
#endif

namespace vrax {
namespace detail {

std::uint16_t crc16_update_portable(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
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

std::uint16_t sum16_portable(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return static_cast<std::uint16_t>(sum);
}

#ifdef VRAX_CRC16_CLMUL
namespace {

// Folding works on the message as a polynomial: the first bit of the first
// byte is the highest power, so a 16-byte block loaded little-endian holds
// x^127 in bit 0 and x^0 in bit 127, and its low 64-bit half is worth
// L * x^64. Moving a block D bits forward multiplies it by x^D; only its
// value mod P matters, so each half is multiplied by a 16-bit constant
// x^k mod P. The constant sits in the low 16 bits of a 64-bit lane, which in
// this bit order is worth x^48 times its value, and a carry-less multiply of
// two such bit-reversed lanes yields the product times x. Hence the exponents
// D + 64 - 1 - 48 for the low half and D - 1 - 48 for the high half.

// x^n mod P, bit i holding the coefficient of x^(15-i) as in the CRC register.
constexpr std::uint16_t xpow_mod_p(unsigned n) {
    std::uint16_t c = 0x8000;
    while (n--) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ CRC16_POLYNOMIAL)
                            : static_cast<std::uint16_t>(c >> 1);
    return c;
}

struct FoldConstants {
    std::uint64_t low_half, high_half;
};

constexpr FoldConstants fold_by_bits(unsigned d) { return {xpow_mod_p(d + 15), xpow_mod_p(d - 49)}; }

constexpr FoldConstants FOLD_128 = fold_by_bits(128);
constexpr FoldConstants FOLD_512 = fold_by_bits(512);

static_assert(xpow_mod_p(16) == CRC16_POLYNOMIAL, "x^16 mod P is P without its top term");

__attribute__((target("pclmul,sse4.1"))) inline __m128i constants(FoldConstants k) {
    return _mm_set_epi64x(static_cast<long long>(k.high_half), static_cast<long long>(k.low_half));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC of the folded block and then of the last 0 to 15 bytes.
__attribute__((target("pclmul,sse4.1")))
std::uint16_t finish_clmul(__m128i x, const std::uint8_t* data, std::size_t length) {
    while (length >= 16) {
        x = fold(x, constants(FOLD_128), load(data));
        data += 16;
        length -= 16;
    }
    // x is congruent to everything read so far; its 16 bytes have that CRC.
    alignas(16) std::uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x);
    return crc16_update_portable(crc16_update_portable(0, block, 16), data, length);
}

}  // namespace

__attribute__((target("pclmul,sse4.1")))
std::uint16_t crc16_update_clmul(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
    if (length < 16) return crc16_update_portable(crc, data, length);

    // A running CRC is the same as zero with the CRC xored into the first two bytes.
    __m128i x = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
    data += 16;
    length -= 16;

    const __m128i k128 = constants(FOLD_128);
    if (length >= 48) {
        __m128i x1 = load(data), x2 = load(data + 16), x3 = load(data + 32);
        data += 48;
        length -= 48;
        const __m128i k512 = constants(FOLD_512);
        while (length >= 64) {
            x = fold(x, k512, load(data));
            x1 = fold(x1, k512, load(data + 16));
            x2 = fold(x2, k512, load(data + 32));
            x3 = fold(x3, k512, load(data + 48));
            data += 64;
            length -= 64;
        }
        x = fold(fold(fold(x, k128, x1), k128, x2), k128, x3);
    }
    return finish_clmul(x, data, length);
}

namespace {

#define VRAX_TARGET_AVX2 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define VRAX_TARGET_AVX512 __attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse4.1")))

VRAX_TARGET_AVX2 inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VRAX_TARGET_AVX2 inline __m256i fold256(__m256i x, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
                            next);
}

VRAX_TARGET_AVX512 inline __m512i load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

VRAX_TARGET_AVX512 inline __m512i fold512(__m512i x, __m512i k, __m512i next) {
    // 0x96: the xor of all three.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

}  // namespace

// The wide kernels keep two registers of independent 16-byte lanes, each
// lane folded forward over the bytes of both registers, and fold the lanes
// together in stored order at the end. (More registers gain nothing: the
// multiplier, not its latency, is what limits them.)

VRAX_TARGET_AVX2
std::uint16_t crc16_update_vpclmul_avx2(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t STEP = 64;
    if (length < STEP) return crc16_update_clmul(crc, data, length);
    constexpr FoldConstants k_step = fold_by_bits(STEP * 8);
    const __m256i k = _mm256_set_epi64x(static_cast<long long>(k_step.high_half), static_cast<long long>(k_step.low_half),
                                        static_cast<long long>(k_step.high_half), static_cast<long long>(k_step.low_half));
    __m256i x0 = _mm256_xor_si256(load256(data), _mm256_castsi128_si256(_mm_cvtsi32_si128(crc)));
    __m256i x1 = load256(data + 32);
    data += STEP;
    length -= STEP;
    while (length >= STEP) {
        x0 = fold256(x0, k, load256(data));
        x1 = fold256(x1, k, load256(data + 32));
        data += STEP;
        length -= STEP;
    }
    const __m128i k128 = constants(FOLD_128);
    __m128i x = fold(_mm256_castsi256_si128(x0), k128, _mm256_extracti128_si256(x0, 1));
    x = fold(x, k128, _mm256_castsi256_si128(x1));
    x = fold(x, k128, _mm256_extracti128_si256(x1, 1));
    // The upper halves of the wide registers are cleared before the
    // 128-bit code that follows: left set, they slow down every SSE
    // instruction after them.
    _mm256_zeroupper();
    return finish_clmul(x, data, length);
}

VRAX_TARGET_AVX512
std::uint16_t crc16_update_vpclmul_avx512(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t STEP = 128;
    if (length < STEP) return crc16_update_clmul(crc, data, length);
    constexpr FoldConstants k_step = fold_by_bits(STEP * 8);
    const auto lo = static_cast<long long>(k_step.low_half), hi = static_cast<long long>(k_step.high_half);
    const __m512i k = _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
    __m512i x0 = _mm512_xor_si512(load512(data), _mm512_castsi128_si512(_mm_cvtsi32_si128(crc)));
    __m512i x1 = load512(data + 64);
    data += STEP;
    length -= STEP;
    while (length >= STEP) {
        x0 = fold512(x0, k, load512(data));
        x1 = fold512(x1, k, load512(data + 64));
        data += STEP;
        length -= STEP;
    }
    const __m128i k128 = constants(FOLD_128);
    alignas(64) __m128i lanes[8];
    _mm512_store_si512(lanes, x0);
    _mm512_store_si512(lanes + 4, x1);
    __m128i x = lanes[0];
    for (int i = 1; i < 8; ++i) x = fold(x, k128, lanes[i]);
    // The upper halves of the wide registers are cleared before the
    // 128-bit code that follows: left set, they slow down every SSE
    // instruction after them.
    _mm256_zeroupper();
    return finish_clmul(x, data, length);
}

Crc16Kernel crc16_kernel() {
    const CpuFeatures& cpu = cpu_features();
    if (cpu.vpclmul_avx512) return CRC16_VPCLMUL_AVX512;
    if (cpu.vpclmul_avx2) return CRC16_VPCLMUL_AVX2;
    return cpu.clmul ? CRC16_CLMUL : CRC16_PORTABLE;
}

#endif

}  // namespace detail

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
#ifdef VRAX_CRC16_CLMUL
    if (length >= 64) {
        const detail::Crc16Kernel kernel = detail::crc16_kernel();
        if (kernel == detail::CRC16_VPCLMUL_AVX512) return detail::crc16_update_vpclmul_avx512(crc, data, length);
        if (kernel == detail::CRC16_VPCLMUL_AVX2) return detail::crc16_update_vpclmul_avx2(crc, data, length);
        if (kernel == detail::CRC16_CLMUL) return detail::crc16_update_clmul(crc, data, length);
    }
#endif
    return detail::crc16_update_portable(crc, data, length);
}

namespace detail {

std::uint16_t sum16_vector(const std::uint8_t* data, std::size_t length) {
#if defined(__SSE2__)
    // Sums of absolute differences against zero add eight bytes into each 64-bit lane.
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    auto sad = [zero](const std::uint8_t* p) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    };
    while (length >= 64) {
        a0 = _mm_add_epi64(a0, sad(data));
        a1 = _mm_add_epi64(a1, sad(data + 16));
        a2 = _mm_add_epi64(a2, sad(data + 32));
        a3 = _mm_add_epi64(a3, sad(data + 48));
        data += 64;
        length -= 64;
    }
    while (length >= 16) {
        a0 = _mm_add_epi64(a0, sad(data));
        data += 16;
        length -= 16;
    }
    const __m128i a = _mm_add_epi64(_mm_add_epi64(a0, a1), _mm_add_epi64(a2, a3));
    const __m128i both = _mm_add_epi64(a, _mm_unpackhi_epi64(a, a));
    const auto sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(both));
    return static_cast<std::uint16_t>(sum + detail::sum16_portable(data, length));
#else
    return detail::sum16_portable(data, length);
#endif
}

std::uint16_t copy_sum16_vector(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero, a1 = zero;
    const auto move = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        return _mm_sad_epu8(bytes, zero);
    };
    std::size_t at = 0;
    for (; at + 64 <= length; at += 64) {
        a0 = _mm_add_epi64(a0, move(at));
        a1 = _mm_add_epi64(a1, move(at + 16));
        a0 = _mm_add_epi64(a0, move(at + 32));
        a1 = _mm_add_epi64(a1, move(at + 48));
    }
    for (; at + 16 <= length; at += 16) a0 = _mm_add_epi64(a0, move(at));
    const __m128i a = _mm_add_epi64(a0, a1);
    const __m128i both = _mm_add_epi64(a, _mm_unpackhi_epi64(a, a));
    const auto sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(both));
    const std::size_t tail = length - at;
    if (tail != 0) std::memcpy(to + at, from + at, tail);
    return static_cast<std::uint16_t>(sum + detail::sum16_portable(from + at, tail));
#else
    std::memcpy(to, from, length);
    return detail::sum16_portable(from, length);
#endif
}


#ifdef VRAX_CRC16_CLMUL
#define VRAX_TARGET_AVX2_ONLY __attribute__((target("avx2")))

namespace {

VRAX_TARGET_AVX2_ONLY inline std::uint64_t lanes_total(__m256i lanes) {
    alignas(32) std::uint64_t each[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(each), lanes);
    return each[0] + each[1] + each[2] + each[3];
}

}  // namespace

VRAX_TARGET_AVX2_ONLY
std::uint16_t sum16_avx2(const std::uint8_t* data, std::size_t length) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero, a1 = zero;
    std::size_t at = 0;
    for (; at + 64 <= length; at += 64) {
        a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)), zero));
        a1 = _mm256_add_epi64(a1,
                              _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32)), zero));
    }
    const std::uint64_t sum = lanes_total(_mm256_add_epi64(a0, a1));
    _mm256_zeroupper();
    return static_cast<std::uint16_t>(sum + sum16_portable(data + at, length - at));
}

VRAX_TARGET_AVX2_ONLY
std::uint16_t copy_sum16_avx2(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero, a1 = zero;
    std::size_t at = 0;
    for (; at + 64 <= length; at += 64) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at + 32), y);
        a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(x, zero));
        a1 = _mm256_add_epi64(a1, _mm256_sad_epu8(y, zero));
    }
    const std::uint64_t sum = lanes_total(_mm256_add_epi64(a0, a1));
    _mm256_zeroupper();
    const std::size_t tail = length - at;
    if (tail != 0) std::memcpy(to + at, from + at, tail);
    return static_cast<std::uint16_t>(sum + sum16_portable(from + at, tail));
}

#endif

}  // namespace detail

// Sums and copies stream through memory at the rate of their stores: where
// the CPU has them, 32-byte stores take a track in about the time of a
// plain copy, where 16-byte ones take half as long again.
std::uint16_t sum16(const std::uint8_t* data, std::size_t length) {
#ifdef VRAX_CRC16_CLMUL
    const bool avx2 = cpu_features().avx2;
    if (avx2) return detail::sum16_avx2(data, length);
#endif
    return detail::sum16_vector(data, length);
}

std::uint16_t copy_sum16(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
#ifdef VRAX_CRC16_CLMUL
    const bool avx2 = cpu_features().avx2;
    if (avx2) return detail::copy_sum16_avx2(to, from, length);
#endif
    return detail::copy_sum16_vector(to, from, length);
}

}  // namespace vrax
