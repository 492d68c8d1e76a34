#include <algorithm>
#include <array>
#include <cstring>

#include "common/cpu_features.h"
#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/literal_run.h"
#include "decoders/medium_impl.h"
#include "decoders/position_code.h"
#include "decoders/window.h"

namespace vrax {

namespace {

// The longest item: a match's flag, two 8-bit codes and the low byte.
constexpr unsigned MEDIUM_ITEM_BITS = 1 + 8 + 8 + 8;
constexpr unsigned MEDIUM_MAX_MATCH = 66;

// A match in the fast loop decodes from the 13 bits behind its flag when
// its length code and distance code both lie there (all but a few percent
// of a disk's matches). Each entry holds, from its low bits, the bits up to
// the distance's low byte (the flag and the two codes), the distance's high
// bits and the length code's value, laid out so that each takes one or two
// operations to get; the entry CODES_PAST marks the codes that reach
// further, which the loop reads through the position tables instead.
constexpr unsigned MATCH_LOOKAHEAD = 13;
constexpr unsigned CODES_PAST = 15;

constexpr std::uint16_t match_entry(unsigned code_bits, unsigned length_value, unsigned high) {
    return static_cast<std::uint16_t>((1 + code_bits) | high << 4 | length_value << 10);
}

constexpr std::array<std::uint16_t, 1u << MATCH_LOOKAHEAD> make_match_table() {
    std::array<std::uint16_t, 1u << MATCH_LOOKAHEAD> table{};
    constexpr unsigned mask = (1u << MATCH_LOOKAHEAD) - 1;
    for (unsigned i = 0; i < table.size(); ++i) {
        const unsigned length_index = i >> (MATCH_LOOKAHEAD - 8);
        const unsigned length_bits = pos_bits_table[length_index];
        // The distance code's look-ahead, its unknown bits zero: a code that
        // fits in the known bits is the same whatever follows.
        const unsigned distance_index = ((i << length_bits) & mask) >> (MATCH_LOOKAHEAD - 8);
        const unsigned distance_bits = pos_bits_table[distance_index];
        table[i] = length_bits + distance_bits > MATCH_LOOKAHEAD
                       ? CODES_PAST
                       : match_entry(length_bits + distance_bits, pos_high_table[length_index],
                                     pos_high_table[distance_index]);
    }
    return table;
}

constexpr std::array<std::uint16_t, 1u << MATCH_LOOKAHEAD> match_table = make_match_table();

static_assert(1 + MATCH_LOOKAHEAD < CODES_PAST && match_table[0] == match_entry(6, 0, 0));

// The plain item: a literal, or a match through copy_match, which handles
// every distance, length and buffer end. The reader holds a whole item.
inline std::uint8_t* medium_item(WideBitReader& bits, std::uint8_t* out, const std::uint8_t* output,
                                 const std::uint8_t* out_end, const std::uint8_t* history, unsigned start) {
    const std::uint32_t item = bits.peek(9);
    if (item & 0x100) {
        *out++ = static_cast<std::uint8_t>(item);
        bits.drop(9);
        return out;
    }
    const unsigned count = pos_high_table[item] + 3u;
    bits.drop(1 + pos_bits_table[item]);
    return copy_match(out, output, out_end, history, MEDIUM_MASK, start, decode_position(bits) + 1u, count);
}

// copy_match out of line, for the rare matches the fast loop leaves to it.
[[gnu::noinline]] std::uint8_t* medium_copy(std::uint8_t* out, const std::uint8_t* output,
                                             const std::uint8_t* out_end, const std::uint8_t* history,
                                             unsigned start, unsigned back, unsigned count) {
    return copy_match(out, output, out_end, history, MEDIUM_MASK, start, back, count);
}

// The fast loop copies a match 16 bytes at a time, the first 32 bytes
// whatever its length; the bytes stored past its end are written again
// later.
constexpr unsigned CHUNK = 16;
constexpr unsigned FIRST_CHUNKS = 2 * CHUNK;

[[gnu::always_inline]] inline void copy_chunk(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t bytes[CHUNK];
    std::memcpy(bytes, from, sizeof bytes);
    std::memcpy(to, bytes, sizeof bytes);
}

// The match that opens the reader (its flag is 0), where the track's length
// leaves room for all the fast loop stores. Copies from the track's output
// or from one stretch of the old window; the rest go to copy_match out of
// line: matches that overlap the bytes they write (a fraction of a percent
// on real disks, most of them less than a chunk back), and those that run
// from the old window into the track or round the window's end.
[[gnu::always_inline]] inline std::uint8_t* medium_fast_match(WideBitReader& bits, std::uint8_t* out, const std::uint8_t* output,
                                       const std::uint8_t* out_end, const std::uint8_t* history,
                                       unsigned start) {
    const std::uint64_t ahead = bits.buffer;
    const unsigned entry = match_table[(ahead >> (63 - MATCH_LOOKAHEAD)) & ((1u << MATCH_LOOKAHEAD) - 1)];
    unsigned codes_end = entry & 15;
    unsigned count = (entry >> 10) + 3;
    unsigned high_bits = (entry << 4) & 0x3F00;
    if (entry == CODES_PAST) [[unlikely]] {
        const unsigned length_index = static_cast<unsigned>(ahead >> 55) & 0xFF;
        const unsigned length_bits = pos_bits_table[length_index];
        const unsigned distance_index = static_cast<unsigned>((ahead << (1 + length_bits)) >> 56);
        count = pos_high_table[length_index] + 3u;
        high_bits = pos_high_table[distance_index] << 8;
        codes_end = 1 + length_bits + pos_bits_table[distance_index];
    }
    const unsigned low = static_cast<unsigned>((ahead << codes_end) >> 56);
    const unsigned back = (high_bits | low) + 1;
    bits.drop(codes_end + 8);
    // Addresses as numbers: the source may lie before the track's output,
    // where the window's slot takes its place.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(output);
    const std::uintptr_t source_at = reinterpret_cast<std::uintptr_t>(out) - back;
    const bool in_track = source_at >= first;
    const std::size_t slot = (source_at - first + start) & MEDIUM_MASK;
    const std::uint8_t* source = in_track ? out - back : history + slot;
    // Worked out without branches, since the source's place is as good as
    // random: the source must lie wholly behind the match; one before the
    // track must lie wholly there, with two chunks to spare before the
    // window's end.
    const unsigned overlapping = static_cast<unsigned>(back < count);
    const unsigned old_stretch_short = static_cast<unsigned>(source_at + count > first) |
                                       static_cast<unsigned>(slot + count > MEDIUM_WINDOW - FIRST_CHUNKS);
    if (overlapping | (static_cast<unsigned>(!in_track) & old_stretch_short)) [[unlikely]]
        return medium_copy(out, output, out_end, history, start, back, count);
    copy_chunk(out, source);
    copy_chunk(out + CHUNK, source + CHUNK);
    // Longer matches in two more chunks, then the last one that the longest
    // match needs: no loop whose end would be mispredicted.
    static_assert(FIRST_CHUNKS + 3 * CHUNK >= MEDIUM_MAX_MATCH);
    if (count > FIRST_CHUNKS) [[unlikely]] {
        copy_chunk(out + FIRST_CHUNKS, source + FIRST_CHUNKS);
        copy_chunk(out + FIRST_CHUNKS + CHUNK, source + FIRST_CHUNKS + CHUNK);
        if (count > FIRST_CHUNKS + 2 * CHUNK) [[unlikely]]
            copy_chunk(out + FIRST_CHUNKS + 2 * CHUNK, source + FIRST_CHUNKS + 2 * CHUNK);
    }
    return out + count;
}

// The most a fast step stores: a literal run's bytes, then a match rounded
// up to whole chunks.
constexpr std::ptrdiff_t FAST_ROOM = LITERAL_RUN_STORE + (MEDIUM_MAX_MATCH + CHUNK - 1) / CHUNK * CHUNK;

// A match fits in the bits a refill leaves after three literals; after four
// or five the step refills again before it.
constexpr unsigned RUN_BEFORE_MATCH = 3 * LITERAL_BITS;
constexpr unsigned LONGEST_RUN = LITERAL_RUN * LITERAL_BITS;
static_assert(RUN_BEFORE_MATCH + MEDIUM_ITEM_BITS <= 56);

// The whole decoder, built once for any CPU and once for BMI2.
template <bool Bmi2>
[[gnu::always_inline]] inline DecodeResult medium_decode_with(Decoders& decoders, const std::uint8_t* packed,
                                                              std::size_t packed_size, std::uint8_t* output,
                                                              std::uint16_t length) {
    DecoderState& state = decoders.state;
    std::uint8_t* const history = window_history(decoders);
    const unsigned start = state.medium_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    // Each step: a run of literals, then a match; no branch on the kind of
    // item. Where the input has 8 bytes left a refill is one load.
    const bool fast = length >= FAST_ROOM && packed_size >= 8;
    const std::uint8_t* const fast_out_end = fast ? out_end - FAST_ROOM + 1 : output;
    const std::uint8_t* const fast_in_end = fast ? packed + packed_size - 8 : packed;
    while (out < fast_out_end && bits.next <= fast_in_end) {
        load_word(bits.buffer, bits.count, bits.next);
        const unsigned taken = literal_run<LITERAL_RUN, Bmi2>(bits.buffer, out);
        out += literal_run_length(taken);
        bits.drop(taken);
        if (taken > RUN_BEFORE_MATCH) [[unlikely]] {
            // Six literals, and the run may go on: the next step takes it.
            if (taken == LONGEST_RUN || bits.next > fast_in_end) continue;
            load_word(bits.buffer, bits.count, bits.next);
        }
        out = medium_fast_match(bits, out, output, out_end, history, start);
    }
    while (out < out_end) {
        // flag, then either 8 value bits or the length code, the distance's
        // code and its low byte: at most 25 bits.
        if (bits.count < MEDIUM_ITEM_BITS) bits.refill();
        out = medium_item(bits, out, output, out_end, history, start);
    }
    state.medium_pos = end_track(history, MEDIUM_MASK, start, output, out, MEDIUM_TRACK_STEP);
    return VRAX_OK;
}

}  // namespace

namespace detail {

DecodeResult medium_decode_portable(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                                    std::uint8_t* output, std::uint16_t length) {
    return medium_decode_with<false>(decoders, packed, packed_size, output, length);
}

#ifdef VRAX_MEDIUM_BMI2
__attribute__((target("bmi,bmi2,lzcnt"))) DecodeResult medium_decode_bmi2(Decoders& decoders,
                                                                          const std::uint8_t* packed,
                                                                          std::size_t packed_size,
                                                                          std::uint8_t* output,
                                                                          std::uint16_t length) {
    return medium_decode_with<true>(decoders, packed, packed_size, output, length);
}

#endif

}  // namespace detail

DecodeResult medium_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                           std::uint8_t* output, std::uint16_t length) {
#ifdef VRAX_MEDIUM_BMI2
    if (cpu_features().fast_pext) return detail::medium_decode_bmi2(decoders, packed, packed_size, output, length);
#endif
    return detail::medium_decode_portable(decoders, packed, packed_size, output, length);
}

}  // namespace vrax
