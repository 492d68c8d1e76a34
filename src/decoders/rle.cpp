#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/checksum.h"
#include "common/cpu_features.h"
#include "decoders/decoders.h"
#include "decoders/rle_impl.h"

#ifdef VRAX_RLE_AVX512
#include <immintrin.h>
#endif

namespace vrax {

namespace {

constexpr std::uint8_t RLE_MARKER = 0x90;

// Copies exactly `count` bytes, fewer than 16: every byte stored is one that
// belongs there, since the bytes behind a track's output keep what earlier
// tracks left (a later damaged track may read them).
inline void copy_short(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
    if (count >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + count - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + count - 8, &tail, 8);
    } else if (count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + count - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + count - 4, &tail, 4);
    } else if (count > 0) {
        // 1 to 3 bytes in three stores, some of them the same byte again (a
        // loop here would become a call of memcpy).
        out[0] = in[0];
        out[count / 2] = in[count / 2];
        out[count - 1] = in[count - 1];
    }
}

// Stores exactly `count` copies of `value`.
inline void fill_run(std::uint8_t* out, std::uint8_t value, std::size_t count) {
    if (count >= 8) {
        const std::uint64_t eight = value * 0x0101010101010101u;
        if (count <= 16) {
            std::memcpy(out, &eight, 8);
            std::memcpy(out + count - 8, &eight, 8);
        } else {
            std::memset(out, value, count);
        }
        return;
    }
    if (count >= 4) {
        const std::uint32_t four = value * 0x01010101u;
        std::memcpy(out, &four, 4);
        std::memcpy(out + count - 4, &four, 4);
    } else if (count > 0) {
        out[0] = value;
        out[count / 2] = value;
        out[count - 1] = value;
    }
}

}  // namespace

namespace detail {

DecodeResult rle_expand_portable(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                                 std::uint16_t length, std::uint16_t* sum) {
    const std::uint8_t* in = input;
    const std::uint8_t* const in_end = input + input_size;
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    while (out < out_end) {
        const std::size_t avail = static_cast<std::size_t>(in_end - in);
        if (avail == 0) return VRAX_UNPACK_ERROR;  // the input buffer is exhausted
        if (*in != RLE_MARKER) {
#if defined(__SSE2__)
            // Most stretches of plain bytes are short: up to 64 bytes are
            // looked at here, 16 at a time, and only a longer stretch goes on
            // to memchr.
            bool at_marker = false;
            for (int probe = 0; probe < 4 && in_end - in >= 16 && out_end - out >= 16; ++probe) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                const auto markers = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(RLE_MARKER)))));
                if (markers != 0) {
                    const auto plain = static_cast<std::size_t>(std::countr_zero(markers));
                    copy_short(out, in, plain);
                    in += plain;
                    out += plain;
                    at_marker = true;
                    break;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
                in += 16;
                out += 16;
            }
            if (at_marker || out == out_end) continue;
            if (in == in_end) return VRAX_UNPACK_ERROR;
            if (*in == RLE_MARKER) continue;
#endif
            // Copy plain bytes up to the next marker in one go.
            std::size_t span = static_cast<std::size_t>(out_end - out);
            const std::size_t left = static_cast<std::size_t>(in_end - in);
            if (span > left) span = left;
            const void* found = std::memchr(in, RLE_MARKER, span);
            if (found != nullptr) span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - in);
            std::memcpy(out, in, span);
            in += span;
            out += span;
            continue;
        }
        if (avail < 2) return VRAX_UNPACK_ERROR;
        const std::uint8_t n = in[1];
        if (n == 0) {
            *out++ = RLE_MARKER;
            in += 2;
            continue;
        }
        const std::size_t item = n == 0xFF ? 5 : 3;
        if (avail < item) return VRAX_UNPACK_ERROR;
        const std::uint8_t v = in[2];
        const std::size_t count = n == 0xFF ? (static_cast<std::size_t>(in[3]) << 8 | in[4]) : n;
        in += item;
        if (count > static_cast<std::size_t>(out_end - out)) return VRAX_UNPACK_ERROR;
        fill_run(out, v, count);
        out += count;
    }
    if (sum != nullptr) *sum = sum16(output, length);
    return VRAX_OK;
}

#ifdef VRAX_RLE_AVX512
#define VRAX_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw,avx512vl,bmi2")))

// The mask of the first `count` bytes of 64, for count up to 64.
VRAX_TARGET_AVX512BW inline std::uint64_t first(std::size_t count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

// A success, with the sum of the lanes and the rest when it is asked for.
VRAX_TARGET_AVX512BW inline DecodeResult finish(std::uint16_t* sum, __m512i lanes, std::uint64_t rest) {
    if (sum != nullptr) {
        alignas(64) std::uint64_t each[8];
        _mm512_store_si512(each, lanes);
        for (const std::uint64_t lane : each) rest += lane;
        *sum = static_cast<std::uint16_t>(rest);
    }
    return VRAX_OK;
}

// Byte-masked stores write exactly the bytes that belong to the output,
// up to 64 at a time, without a branch on the length of a stretch or a run.
// The markers of 64 input bytes are found at once and serve every item
// that lies within them: what limits the expansion is the chain from one
// item's place to the next, and this keeps a load and a compare out of it.
// Started on a cache line of its own: the loop's speed moved by 3-5 % with
// where unrelated changes elsewhere happened to place it.
VRAX_TARGET_AVX512BW __attribute__((aligned(64)))
DecodeResult rle_expand_avx512(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                               std::uint16_t length, std::uint16_t* sum) {
    const std::uint8_t* in = input;
    const std::uint8_t* const in_end = input + input_size;
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    const __m512i marker = _mm512_set1_epi8(static_cast<char>(RLE_MARKER));
    // The sum of the output on the way: stretches in 64-bit lanes, runs
    // and single markers apart (sums of absolute differences against zero
    // add eight bytes at a time).
    __m512i stretch_sums = _mm512_setzero_si512();
    std::uint64_t run_sums = 0;
    // A block is 64 bytes; a stretch in it is stored from a load at its
    // start, which reads up to 63 bytes further.
    while (out < out_end && in_end - in >= 128) {
        const std::uint64_t markers = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(in), marker);
        std::size_t pos = 0;
        for (;;) {
            // The stretch of plain bytes up to the next marker or the block's end.
            const auto next = static_cast<std::size_t>(std::countr_zero(markers & (~std::uint64_t{0} << pos)));
            std::size_t plain = next - pos;
            const auto room = static_cast<std::size_t>(out_end - out);
            if (plain > room) plain = room;
            const __m512i stretch = _mm512_maskz_loadu_epi8(first(plain), in + pos);
            _mm512_mask_storeu_epi8(out, first(plain), stretch);
            stretch_sums = _mm512_add_epi64(stretch_sums, _mm512_sad_epu8(stretch, _mm512_setzero_si512()));
            out += plain;
            if (out == out_end) return finish(sum, stretch_sums, run_sums);
            // An item that may pass the block's end starts the next block.
            if (next > 64 - 5) {
                in += next;
                break;
            }
            const std::uint8_t* item = in + next;
            const std::uint8_t n = item[1];
            if (n == 0) {
                *out++ = RLE_MARKER;
                run_sums += RLE_MARKER;
                pos = next + 2;
                continue;
            }
            const std::uint8_t v = item[2];
            const std::size_t count = n == 0xFF ? (static_cast<std::size_t>(item[3]) << 8 | item[4]) : n;
            pos = next + (n == 0xFF ? 5 : 3);
            if (count > static_cast<std::size_t>(out_end - out)) return VRAX_UNPACK_ERROR;
            if (count <= 64)
                _mm512_mask_storeu_epi8(out, first(count), _mm512_set1_epi8(static_cast<char>(v)));
            else
                std::memset(out, v, count);
            run_sums += std::uint64_t{v} * count;
            out += count;
            if (out == out_end) return finish(sum, stretch_sums, run_sums);
            if (pos == 64) {
                in += 64;
                break;
            }
        }
    }
    if (out == out_end) return finish(sum, stretch_sums, run_sums);
    // The last bytes of the input, item by item.
    std::uint16_t tail_sum = 0;
    if (rle_expand_portable(in, static_cast<std::size_t>(in_end - in), out, static_cast<std::uint16_t>(out_end - out),
                            &tail_sum) != VRAX_OK)
        return VRAX_UNPACK_ERROR;
    return finish(sum, stretch_sums, run_sums + tail_sum);
}

#endif

}  // namespace detail

DecodeResult rle_expand(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                        std::uint16_t length, std::uint16_t* sum) {
#ifdef VRAX_RLE_AVX512
    if (cpu_features().avx512bw) return detail::rle_expand_avx512(input, input_size, output, length, sum);
#endif
    return detail::rle_expand_portable(input, input_size, output, length, sum);
}

}  // namespace vrax
