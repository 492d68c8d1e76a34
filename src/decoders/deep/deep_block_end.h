#pragma once
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/invariant.h"
#include "decoders/decoder_state.h"

namespace vrax {

// The first node from `from` on whose weight is at least k; the sentinel at
// DEEP_NODES ends the search. The weights never decrease with the index.
inline unsigned deep_block_end(const DeepModel& m, unsigned from, std::uint16_t k) {
    VRAX_ASSERT(from <= DEEP_NODES && m.freq[DEEP_NODES] == 0xFFFF);
#if defined(__SSE2__)
    // Eight weights at a time: k - weight, saturated, is 0 where weight >= k.
    const __m128i key = _mm_set1_epi16(static_cast<short>(k));
    const __m128i zero = _mm_setzero_si128();
    // Sixteen at a time: most blocks are shorter, and one test then ends
    // the search.
    for (unsigned j = from;; j += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.freq[j]));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.freq[j + 8]));
        const __m128i heavier_low = _mm_cmpeq_epi16(_mm_subs_epu16(key, low), zero);
        const __m128i heavier_high = _mm_cmpeq_epi16(_mm_subs_epu16(key, high), zero);
        const auto heavier = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(heavier_low, heavier_high)));
        if (heavier != 0) return j + static_cast<unsigned>(std::countr_zero(heavier));
    }
#else
    unsigned j = from;
    while (m.freq[j] < k) ++j;
    return j;
#endif
}

}  // namespace vrax
