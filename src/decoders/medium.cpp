#include <array>
#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/byte_values.h"
#include "decoders/decoders.h"
#include "decoders/literal_run.h"
#include "decoders/position_code.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned MEDIUM_ITEM_BITS = 1 + 8 + 8 + 8;
constexpr unsigned MEDIUM_MAX_MATCH = 66;

// The fast items decode from a look-ahead of the flag and 12 more bits: a
// literal, or a match whose length code and distance code both lie in those
// 12 bits. Each entry holds the item's bits (the distance's low byte
// included) in its low 6 bits, the bytes the item produces (at most 15 here)
// above them and the distance's high bits at the top. The other matches have
// the entry ITEM_SLOW, of no bits.
constexpr unsigned ITEM_LOOKAHEAD = 13;
constexpr std::uint16_t ITEM_SLOW = 0;
constexpr unsigned FAST_MAX_COUNT = 15;

constexpr std::uint16_t item_entry(unsigned bits, unsigned produced, unsigned high) {
    return static_cast<std::uint16_t>(bits | produced << 6 | high << 10);
}

constexpr std::array<std::uint16_t, 1u << ITEM_LOOKAHEAD> make_item_table() {
    std::array<std::uint16_t, 1u << ITEM_LOOKAHEAD> table{};
    constexpr unsigned rest = ITEM_LOOKAHEAD - 1;
    for (unsigned i = 0; i < table.size(); ++i) {
        if (i >> rest) {
            table[i] = item_entry(9, 1, 0);
            continue;
        }
        const unsigned length_index = i >> (rest - 8);
        const unsigned length_bits = pos_bits_table[length_index];
        const unsigned count = pos_high_table[length_index] + 3u;
        // The distance code's look-ahead, its unknown bits zero: a code that
        // fits in the known bits is the same whatever follows.
        const unsigned known = rest - length_bits;
        const unsigned distance_index = ((i << length_bits) & ((1u << rest) - 1)) >> (rest - 8);
        const unsigned distance_bits = pos_bits_table[distance_index];
        table[i] = distance_bits > known || count > FAST_MAX_COUNT
                       ? ITEM_SLOW
                       : item_entry(1 + length_bits + distance_bits + 8, count, pos_high_table[distance_index]);
    }
    return table;
}

constexpr std::array<std::uint16_t, 1u << ITEM_LOOKAHEAD> item_table = make_item_table();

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

// copy_match out of line, for the rare matches of the fast items.
[[gnu::noinline]] std::uint8_t* medium_copy(std::uint8_t* out, const std::uint8_t* output,
                                             const std::uint8_t* out_end, const std::uint8_t* history,
                                             unsigned start, unsigned back, unsigned count) {
    return copy_match(out, output, out_end, history, MEDIUM_MASK, start, back, count);
}

// Bytes a fast item stores: a literal its byte, a match its first bytes.
constexpr unsigned FAST_STORE = 16;

static_assert(FAST_STORE <= BYTE_VALUES_ROOM);

// One item where at least FAST_STORE bytes of the track's length are left
// and the reader holds a whole item. A literal stores its byte and a match
// its first 16 bytes, from the track's output or from one stretch of the old
// window, with no branch on the kind of item (the flag is as good as
// random). The rest go to copy_match out of line, so that the reader stays in
// registers: the matches the table leaves out, those overlapping the bytes
// they write, running from the old window into the track or around the
// window's end.
inline std::uint8_t* medium_fast_item(WideBitReader& bits, std::uint8_t* out, const std::uint8_t* output,
                                      const std::uint8_t* out_end, const std::uint8_t* history,
                                      unsigned start) {
    const std::uint64_t ahead = bits.buffer;
    const unsigned entry = item_table[ahead >> (64 - ITEM_LOOKAHEAD)];
    const unsigned item_bits = entry & 63;
    const unsigned produced = (entry >> 6) & 15;
    // A literal's value, or the low byte of a match's distance.
    const unsigned low = static_cast<unsigned>((ahead << ((entry - 8) & 63)) >> 56);
    const unsigned back = ((entry >> 10) << 8 | low) + 1;
    // Addresses as numbers: the source may lie before the track's output.
    const std::uintptr_t track_source = reinterpret_cast<std::uintptr_t>(out) - back;
    const std::uintptr_t first_output = reinterpret_cast<std::uintptr_t>(output);
    const unsigned in_track = track_source >= first_output;
    // The bytes that lie before the track, when the source begins there
    // (else the difference wraps round); a literal (produced 1) never counts
    // as overlapping or running on.
    const std::uintptr_t before = first_output - track_source;
    const std::size_t slot = (start - before) & MEDIUM_MASK;
    // The slot is tested whatever the source: the few items of the track
    // whose slot happens to lie near the window's end also take the slow way.
    const unsigned slow =
        (entry == ITEM_SLOW) | (back < produced) | (before < produced) | (slot > MEDIUM_WINDOW - FAST_STORE);
    if (slow) [[unlikely]] {
        if (ahead >> 63) {
            *out = static_cast<std::uint8_t>(low);
            bits.drop(9);
            return out + 1;
        }
        if (entry != ITEM_SLOW) {
            bits.drop(item_bits);
            return medium_copy(out, output, out_end, history, start, back, produced);
        }
        // The codes reach past the look-ahead, or the match is long.
        const unsigned length_index = static_cast<unsigned>(ahead >> 55) & 0xFF;
        const unsigned count = pos_high_table[length_index] + 3u;
        bits.drop(1 + pos_bits_table[length_index]);
        return medium_copy(out, output, out_end, history, start, decode_position(bits) + 1u, count);
    }
    const std::uint8_t* match_source = in_track ? out - back : history + slot;
    const std::uint8_t* source = (ahead >> 63) ? byte_values.data() + low : match_source;
    std::uint8_t bytes[FAST_STORE];
    std::memcpy(bytes, source, sizeof bytes);
    std::memcpy(out, bytes, sizeof bytes);
    bits.drop(item_bits);
    return out + produced;
}


}  // namespace

DecodeResult medium_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                  std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    std::uint8_t* const history = window_history(decoders);
    const unsigned start = state.medium_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    // A run of literals stores LITERAL_RUN bytes, the item after it up to
    // a match's 66, and the second item 16: two items of 25 bits at most
    // take what one refill loads.
    constexpr std::ptrdiff_t FAST_ROOM = LITERAL_RUN + MEDIUM_MAX_MATCH + FAST_STORE;
    while (out_end - out >= FAST_ROOM) {
        if (bits.buffer >> 63) {
            const unsigned taken = literal_run(bits.buffer, out);
            out += literal_run_length(taken);
            bits.drop(taken);
            bits.refill();
        }
        out = medium_fast_item(bits, out, output, out_end, history, start);
        // A match next goes in the same refill; a literal opens the next run.
        if (!(bits.buffer >> 63)) out = medium_fast_item(bits, out, output, out_end, history, start);
        bits.refill();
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

}  // namespace vrax
