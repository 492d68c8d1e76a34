#include <cstdint>
#include <cstring>
#include <utility>

#include "common/invariant.h"
#include "decoders/bit_reader.h"
#include "decoders/decoders.h"
#include "decoders/deep/deep_model.h"
#include "decoders/position_code.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned DEEP_LITERALS = 256;
constexpr unsigned DEEP_MIN_MATCH = 3;
// Weights of at most 0x8000 allow no code longer than about 22 bits; a walk
// that gets this deep can only mean a damaged model and is cut short. Below
// the top levels, with the 16 bits of a distance, it stays within one
// refill of the reader.
constexpr unsigned DEEP_MAX_DEPTH = 40;

// A code that goes on below the top levels, from `next`, the child entry
// of the node `last` it reached at their last level (entry `slot`): reads
// the rest and counts the symbol. Returns the symbol, or DEEP_SYMBOLS where
// the walk got too deep (nothing is counted then).
template <unsigned crown_depth>
inline unsigned deep_read_below_top(DeepModel& m, WideBitReader& bits, unsigned next, unsigned slot,
                                    unsigned last) {
    bits.drop(DEEP_TOP_BITS);
    bits.refill();
    // The rest of the path, the leaf last. Most codes end one or two levels
    // further, each in a step of its own: a code one level longer counts
    // its leaf and no stand-in weight.
    std::uint16_t path[DEEP_MAX_DEPTH - DEEP_TOP_BITS];
    std::uint64_t ahead = bits.buffer;
    const unsigned first = next + static_cast<unsigned>(ahead >> 63);
    next = m.child[first];
    path[0] = static_cast<std::uint16_t>(first);
    if (next >= DEEP_LEAF) {
        bits.drop(1);
        deep_update_model<crown_depth>(m, next - DEEP_LEAF, path, 1, slot, last);
        return next - DEEP_LEAF;
    }
    const unsigned second = next + static_cast<unsigned>(ahead >> 62 & 1);
    next = m.child[second];
    path[1] = static_cast<std::uint16_t>(second);
    if (next >= DEEP_LEAF) {
        bits.drop(2);
        deep_update_model<crown_depth>(m, next - DEEP_LEAF, path, 2, slot, last);
        return next - DEEP_LEAF;
    }
    unsigned depth = 2;
    ahead <<= 2;
    do {
        const unsigned node = next + static_cast<unsigned>(ahead >> 63);
        ahead <<= 1;
        path[depth++] = static_cast<std::uint16_t>(node);
        next = m.child[node];
    } while (next < DEEP_LEAF && depth < DEEP_MAX_DEPTH - DEEP_TOP_BITS);
    bits.drop(depth);
    if (next < DEEP_LEAF) return DEEP_SYMBOLS;
    deep_update_model<crown_depth>(m, next - DEEP_LEAF, path, depth, slot, last);
    return next - DEEP_LEAF;
}

// A match. Most lie within the track's output with the end of the track
// farther off than a match reaches: those are copied 16 bytes at a time,
// the first 16 without a test (the bytes stored past the match lie before
// the track's end and are written again later), the rest as copy_match
// does.
inline std::uint8_t* deep_copy_match(std::uint8_t* out, const std::uint8_t* output, const std::uint8_t* out_end,
                                     const std::uint8_t* history, unsigned start, unsigned back, unsigned count) {
    constexpr unsigned chunk = 16;
    if (back <= static_cast<std::size_t>(out - output) && (back >= chunk || back >= count) &&
        out_end - out >= static_cast<std::ptrdiff_t>(count + chunk - 1)) {
        const std::uint8_t* const source = out - back;
        unsigned k = 0;
        do {
            std::uint8_t bytes[chunk];
            std::memcpy(bytes, source + k, chunk);
            std::memcpy(out + k, bytes, chunk);
            k += chunk;
        } while (k < count);
        return out + count;
    }
    return copy_match(out, output, out_end, history, DEEP_MASK, start, back, count);
}

// Decodes items into out .. out_end while the batches keep a crown of the
// given depth; returns where the output stands.
template <unsigned crown_depth>
std::uint8_t* deep_decode_items(DeepModel& m, WideBitReader& bits, std::uint8_t* out, std::uint8_t* const output,
                                std::uint8_t* const out_end, std::uint8_t* const history, const unsigned start) {
    while (out < out_end && m.crown_depth == crown_depth) {
        // Enough for a code within the top levels and a distance; a longer
        // code refills on its way.
        if (bits.count < DEEP_TOP_BITS + 16) bits.refill();
        // The top levels in one look-up: the leaf, or the node at their
        // last level that the code passes through.
        const unsigned slot = DEEP_TOP_LEVEL | bits.peek(DEEP_TOP_BITS);
        const unsigned entry = m.top[slot];
        const unsigned last = entry & DEEP_TOP_NODE_MASK;
        unsigned next = m.child[last];
        unsigned symbol;
        if (next >= DEEP_LEAF) {
            const unsigned depth = entry >> DEEP_TOP_NODE_BITS;
            bits.drop(depth);
            symbol = next - DEEP_LEAF;
            if (depth == DEEP_TOP_BITS)
                deep_update_leaf<crown_depth>(m, symbol, last, slot);
            else
                deep_update_shorter<crown_depth>(m, symbol, slot);
        } else {
            symbol = deep_read_below_top<crown_depth>(m, bits, next, slot, last);
            if (symbol == DEEP_SYMBOLS) {
                // Only a damaged model gets here; carry on as if symbol 0 came.
                deep_update_in_place(m, 0);
                *out++ = 0;
                continue;
            }
        }
        if (symbol < DEEP_LITERALS) {
            *out++ = static_cast<std::uint8_t>(symbol);
            continue;
        }
        out = deep_copy_match(out, output, out_end, history, start, decode_position(bits) + 1u,
                              symbol - (DEEP_LITERALS - DEEP_MIN_MATCH));
    }
    return out;
}

// The crown's depth is fixed within a batch, and so is the number of levels
// an update counts one by one: each depth has its own loop.
template <unsigned... depths>
std::uint8_t* deep_decode_batches(DeepModel& m, WideBitReader& bits, std::uint8_t* out, std::uint8_t* const output,
                                  std::uint8_t* const out_end, std::uint8_t* const history, const unsigned start,
                                  std::integer_sequence<unsigned, depths...>) {
    using Run = std::uint8_t* (*)(DeepModel&, WideBitReader&, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                  std::uint8_t*, unsigned);
    static constexpr Run runs[] = {deep_decode_items<depths>...};
    while (out < out_end) {
        VRAX_ASSUME(m.crown_depth < sizeof...(depths));
        out = runs[m.crown_depth](m, bits, out, output, out_end, history, start);
    }
    return out;
}

}  // namespace

void deep_move_at_top(DeepModel& m, std::size_t h) {
    const unsigned x = m.top[h] & DEEP_TOP_NODE_MASK;
    deep_update_above(m, deep_move_past(m, x, m.freq[x]));
}

DecodeResult deep_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                       std::uint8_t* output, std::uint16_t length) {
    DecoderState& state = decoders.state;
    DeepModel& m = decoders.deep;
    if (state.deep_needs_init) {
        deep_init_model(m);
        state.deep_needs_init = false;
    }
    VRAX_ASSERT(deep_model_is_sound(m));
    deep_choose_crown(m);
    std::uint8_t* const history = window_history(decoders);
    const unsigned start = state.deep_pos;
    WideBitReader bits;
    bits.begin(packed, packed + packed_size);
    std::uint8_t* out = output;
    std::uint8_t* const out_end = output + length;
    out = deep_decode_batches(m, bits, out, output, out_end, history, start,
                              std::make_integer_sequence<unsigned, DEEP_CROWN_REBUILD + 1>{});
    deep_settle_crown(m);
    VRAX_ASSERT(deep_model_is_sound(m));
    state.deep_pos = end_track(history, DEEP_MASK, start, output, out, DEEP_TRACK_STEP);
    return VRAX_OK;
}

}  // namespace vrax
