#include <array>
#include <cstring>

#include "decoders/bit_reader.h"
#include "decoders/byte_values.h"
#include "decoders/decoders.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned QUICK_ITEM_BITS = 11;
// Items that one refill of the bit reader always covers.
constexpr unsigned QUICK_ITEMS_PER_REFILL = 56 / QUICK_ITEM_BITS;
constexpr unsigned QUICK_MAX_MATCH = 5;

// Bytes a fast item stores: a literal its byte, a match its first bytes.
constexpr unsigned FAST_STORE = 8;

// An item as its 11 bits tell it (flag, then either 8 value bits, or 2
// length bits and 8 distance bits), in two tables so that each field is one
// load: where its bytes come from, relative to the output for a match and to
// byte_values for a literal, and how many it produces. A match that overlaps
// the bytes it writes (distance below length) has ITEM_OVERLAP added to its
// count.
constexpr std::uint8_t ITEM_OVERLAP = 0x80;

constexpr std::array<std::int16_t, 1u << QUICK_ITEM_BITS> make_source_table() {
    std::array<std::int16_t, 1u << QUICK_ITEM_BITS> table{};
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::int16_t>(i >> 10 ? (i >> 2) & 0xFF : -static_cast<int>((i & 0xFF) + 1));
    return table;
}
constexpr std::array<std::int16_t, 1u << QUICK_ITEM_BITS> source_table = make_source_table();

constexpr std::array<std::uint8_t, 1u << QUICK_ITEM_BITS> make_produced_table() {
    std::array<std::uint8_t, 1u << QUICK_ITEM_BITS> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        const unsigned back = (i & 0xFF) + 1;
        const unsigned count = ((i >> 8) & 3) + 2;
        table[i] = static_cast<std::uint8_t>(i >> 10 ? 1 : back < count ? count | ITEM_OVERLAP : count);
    }
    return table;
}
constexpr std::array<std::uint8_t, 1u << QUICK_ITEM_BITS> produced_table = make_produced_table();

static_assert(FAST_STORE <= BYTE_VALUES_ROOM);

// A match that overlaps the bytes it writes, byte by byte, out of line so
// that the reader stays in registers.
[[gnu::noinline]] std::uint8_t* quick_overlap(std::uint8_t* out, unsigned back, unsigned count) {
    const std::uint8_t* source = out - back;
    for (unsigned k = 0; k < count; ++k) out[k] = source[k];
    return out + count;
}

// The items of one refill, where a whole window of bytes lies before `out` in
// the buffer it writes to and every store of FAST_STORE bytes is allowed: a
// literal stores its byte and a match its first bytes, copied from byte_values
// or from the output with no branch on the kind of item (the flag is as good
// as random). Only the rare overlapping matches go out of line.
inline std::uint8_t* quick_fast_items(WideBitReader& bits, std::uint8_t* out) {
    for (unsigned n = 0; n < QUICK_ITEMS_PER_REFILL; ++n) {
        const std::uint64_t ahead = bits.buffer;
        const auto index = static_cast<unsigned>(ahead >> (64 - QUICK_ITEM_BITS));
        const unsigned produced = produced_table[index];
        const int source = source_table[index];
        if (produced & ITEM_OVERLAP) [[unlikely]] {
            out = quick_overlap(out, static_cast<unsigned>(-source), produced & ~unsigned{ITEM_OVERLAP});
            bits.drop(QUICK_ITEM_BITS);
            continue;
        }
        const std::uint8_t* base = (ahead >> 63) ? byte_values.data() : out;
        std::uint8_t bytes[FAST_STORE];
        std::memcpy(bytes, base + source, sizeof bytes);
        std::memcpy(out, bytes, sizeof bytes);
        out += produced;
        // 11 bits, or 9 for a literal: worked out from the flag rather than
        // read from the table, which would put a load on the reader's path
        // from one item to the next.
        const auto literal_mask = static_cast<unsigned>(static_cast<std::int64_t>(ahead) >> 63);
        bits.drop(QUICK_ITEM_BITS + 2 * literal_mask);
    }
    return out;
}

// One refill's items produce at most this much, and the last of them stores
// FAST_STORE bytes.
constexpr std::size_t FAST_ROOM = (QUICK_ITEMS_PER_REFILL - 1) * QUICK_MAX_MATCH + FAST_STORE;

}  // namespace

DecodeResult quick_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    std::uint8_t* const history = window_history(decoders);
    // Always below the window's size; the mask keeps the head's copies of the
    // window inside it whatever the state.
    const unsigned start = state.quick_pos & QUICK_MASK;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;

    // The track's first window of bytes goes to a local buffer, behind the
    // old window laid out oldest byte first, so that the fast items copy from
    // both as from one stretch; then it moves to the output. The track is
    // long enough that no item of the head's last refill starts at or past
    // its length.
    if (length >= QUICK_WINDOW + QUICK_ITEMS_PER_REFILL * QUICK_MAX_MATCH) {
        std::uint8_t head[QUICK_WINDOW + QUICK_WINDOW + 2 * FAST_ROOM];
        std::memcpy(head, history + start, QUICK_WINDOW - start);
        std::memcpy(head + QUICK_WINDOW - start, history, start);
        std::uint8_t* const head_output = head + QUICK_WINDOW;
        std::uint8_t* head_out = head_output;
        while (head_out - head_output < static_cast<std::ptrdiff_t>(QUICK_WINDOW)) {
            head_out = quick_fast_items(bits, head_out);
            bits.refill();
        }
        const std::size_t produced = static_cast<std::size_t>(head_out - head_output);
        std::memcpy(output, head_output, produced);
        out = output + produced;
        while (out_end - out >= static_cast<std::ptrdiff_t>(FAST_ROOM)) {
            out = quick_fast_items(bits, out);
            bits.refill();
        }
    }
    while (out < out_end) {
        // flag, then either 8 value bits or 2 length bits and 8 distance bits
        const std::uint32_t item = bits.peek(QUICK_ITEM_BITS);
        if (item & 0x400) {
            *out++ = static_cast<std::uint8_t>(item >> 2);
            bits.drop(9);
        } else {
            out = copy_match(out, output, out_end, history, QUICK_MASK, start, (item & 0xFF) + 1,
                             ((item >> 8) & 3) + 2);
            bits.drop(11);
        }
        if (bits.count < QUICK_ITEM_BITS) bits.refill();
    }
    state.quick_pos = end_track(history, QUICK_MASK, start, output, out, QUICK_TRACK_STEP);
    return VRAX_OK;
}

}  // namespace vrax
