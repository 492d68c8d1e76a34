#pragma once
// The fast loop of HEAVY1 and HEAVY2: items whose codes the tables resolve,
// away from the ends of the input and of the track.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/invariant.h"
#include "decoders/bit_reader.h"
#include "decoders/decoder_state.h"
#include "decoders/heavy/heavy_position_lookup.h"
#include "decoders/huffman_table.h"
#include "decoders/window.h"

namespace vrax::heavy {

// The match length of a literal/length symbol from HEAVY_LITERALS on.
constexpr unsigned heavy_match_length(unsigned symbol) {
    VRAX_ASSERT(symbol >= HEAVY_LITERALS && symbol < HEAVY_LITERAL_SYMBOLS);
    return symbol - (HEAVY_LITERALS - HEAVY_MIN_MATCH);
}

// The fast loop's common item in one test of its packed entry: a literal
// (a value below HEAVY_LITERALS) whose code is shorter than WALK_BITS, so
// that every bit of the test's fields must be clear.
inline constexpr unsigned FAST_LITERAL_TEST =
    (0xFFFFu & ~((HEAVY_LITERALS << TABLE_VALUE_SHIFT) - 1)) | (TABLE_LENGTH_MASK & ~(WALK_BITS - 1));

constexpr bool fast_literal_test_is_exact() {
    for (unsigned entry = 0; entry <= 0xFFFF; ++entry)
        if (((entry & FAST_LITERAL_TEST) == 0) !=
            (entry_value(entry) < HEAVY_LITERALS && entry_length(entry) < WALK_BITS))
            return false;
    return true;
}
static_assert(fast_literal_test_is_exact());

// A track in progress: what the items read and where they go.
struct Track {
    const HeavyTables& tables;
    const HuffmanTrees& trees;
    const std::uint8_t* history;
    std::uint8_t* out;
    std::size_t produced;
    std::size_t length;
    unsigned mask;
    unsigned position_symbols;
    unsigned start_pos;
    unsigned last_distance;
    WideBitReader bits;
};

// Copies a match inside the track's length, or one whose stores behind it
// the track writes again.
inline void copy_within(std::uint8_t* dst, unsigned back, unsigned match_length) {
    const std::uint8_t* const src = dst - back;
    if (back >= 16) {
        std::memcpy(dst, src, 16);
        for (unsigned k = 16; k < match_length; k += 16) std::memcpy(dst + k, src + k, 16);
    } else if (back == 1) {
        std::memset(dst, dst[-1], match_length);
    } else if (back >= 8) {
        for (unsigned k = 0; k < match_length; k += 8) std::memcpy(dst + k, src + k, 8);
    } else {
        for (unsigned k = 0; k < match_length; ++k) dst[k] = src[k];
    }
}

// A match that begins before the track; out of line, so that the fast loop
// keeps its values in registers.
[[gnu::noinline]] inline void copy_from_window(const Track& t, std::uint8_t* dst, unsigned back,
                                               unsigned match_length) {
    copy_match(dst, t.out, t.out + t.length, t.history, t.mask, t.start_pos, back, match_length);
}

// The fast loop refills without a check, so 8 bytes must be left to load.
// Away from the track's end it stores up to 15 bytes behind a match of up
// to 256 bytes, so that much must be left of the track's length, which
// later items write again. Near the end (`near_end`) it stores up to three
// literals an iteration, so that much must be left, and takes a match only
// where the match and the 15 bytes its stores may reach fit; the general
// path copies the others.
inline constexpr std::size_t FAST_INPUT_MARGIN = 8;
inline constexpr unsigned MATCH_STORE_MARGIN = 15;
inline constexpr std::size_t FAST_OUTPUT_MARGIN = 256 + 1 + MATCH_STORE_MARGIN;
// Away from the end every block copy stores at least this much, which the
// margin holds whatever the match's length.
inline constexpr unsigned FAR_COPY_BYTES = 32;
static_assert(FAR_COPY_BYTES <= FAST_OUTPUT_MARGIN);
inline constexpr std::size_t NEAR_END_MARGIN = 3;
// A refill loads 64 bits (whole words, see load_word), and the entry after
// a run is looked up from the 12 behind it.
inline constexpr unsigned RUN_BITS = 64 - LITERAL_TABLE_BITS;
static_assert(RUN_BITS <= 56);
// Literals a run takes per refill: RUN_BITS hold that many of any length
// a run may have. The 256 literals fill half of the literal table only
// with codes of up to 9 bits.
inline constexpr unsigned MAX_RUN_LENGTH = 9;
inline constexpr unsigned RUN_STEPS = 5;
static_assert(2 * (HEAVY_LITERALS << (LITERAL_TABLE_BITS - (MAX_RUN_LENGTH + 1))) < 1u << LITERAL_TABLE_BITS);
static_assert(RUN_STEPS * MAX_RUN_LENGTH <= RUN_BITS);

// The literal code length that a run of literals in the fast loop shifts by
// without waiting for each literal's entry: the length of the literals that
// fill at least half of the literal table, as every 32nd entry shows, or 0
// where no length does. A hint only: each literal of a run is checked to
// have the length.
inline unsigned common_literal_length(const std::uint16_t* literal_table) {
    constexpr unsigned step = 32;
    constexpr unsigned samples = (1u << LITERAL_TABLE_BITS) / step;
    unsigned count[WALK_BITS] = {};
    for (unsigned i = 0; i < (1u << LITERAL_TABLE_BITS); i += step) {
        const unsigned entry = literal_table[i];
        // Literals with codes shorter than WALK_BITS count at their length,
        // everything else at 0.
        count[(entry & FAST_LITERAL_TEST) == 0 ? entry_length(entry) : 0] += 1;
    }
    for (unsigned length = 1; length <= MAX_RUN_LENGTH; ++length)
        if (2 * count[length] >= samples) return length;
    return 0;
}

// Decodes items while both margins hold and each item's codes are found in
// the tables with lengths up to 16. Leaves any other item to the general
// path, unread.
// With `runs`, literals of tables.run_literal_length bits go in runs.
template <unsigned mask, bool near_end, bool runs>
[[gnu::noinline]] inline void decode_fast(Track& t) {
    static_assert(!(near_end && runs));
    constexpr std::size_t margin = near_end ? NEAR_END_MARGIN : FAST_OUTPUT_MARGIN;
    static_assert(mask == HEAVY1_MASK || mask == HEAVY2_MASK);
    if (t.length <= margin ||
        t.bits.end - t.bits.next < static_cast<std::ptrdiff_t>(FAST_INPUT_MARGIN))
        return;
    const HeavyTables& tables = t.tables;
    std::uint8_t* const out = t.out;
    std::uint8_t* dst = out + t.produced;
    std::uint8_t* const out_end = out + t.length;
    std::uint8_t* const fast_end = out_end - margin;
    const std::uint8_t* const in_last = t.bits.end - FAST_INPUT_MARGIN;
    unsigned last_distance = t.last_distance;
    std::uint64_t buffer = t.bits.buffer;
    // The loaded bits are the low 6 bits of `bits`; what lies above them
    // is left over from subtracting whole table entries, whose length
    // fields are their low bits (a literal's drop then takes no masking on
    // the way from one table load to the next).
    unsigned bits = t.bits.count;
    const std::uint8_t* next = t.bits.next;
    const auto loaded = [&] { return bits & 63; };
    const auto refill = [&] {
        unsigned count = loaded();
        load_word(buffer, count, next);
        bits = count;
    };
    if (dst >= fast_end || next > in_last) return;
    refill();
    // After a refill 56 bits are loaded: a literal code of up to 16 bits, a
    // position code of up to 16 and 12 extra bits. At least 12 are left
    // after an item, so the next item's entry is looked up before the
    // refill that follows, which does not change the loaded bits.
    unsigned entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];
    // Literals of the track's most common literal code length, if it has
    // one (see common_literal_length), go in runs: their shift does not
    // wait for their entry, only the branch that checks it does.
    const unsigned run_length = tables.run_literal_length;
    VRAX_ASSERT(!runs || (run_length >= 1 && run_length <= MAX_RUN_LENGTH));
    for (;;) {
        if (runs && (entry & (FAST_LITERAL_TEST | TABLE_LENGTH_MASK)) == run_length) {
            // Up to RUN_STEPS literals (at most RUN_BITS) per refill: the 12 bits
            // behind them that the next entry is looked up from lie within
            // the 64 that the refill loaded, whatever the entry is.
            const auto run_literal = [&] {
                VRAX_ASSERT(run_length <= loaded());
                *dst++ = static_cast<std::uint8_t>(entry_value(entry));
                buffer <<= run_length;
                bits -= run_length;
                entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];
            };
            const auto in_run = [&] { return (entry & (FAST_LITERAL_TEST | TABLE_LENGTH_MASK)) == run_length; };
            static_assert(RUN_STEPS == 5);
            run_literal();
            if (in_run()) {
                run_literal();
                if (in_run()) {
                    run_literal();
                    if (in_run()) {
                        run_literal();
                        if (in_run()) run_literal();
                    }
                }
            }
        } else if ((entry & FAST_LITERAL_TEST) == 0) {
            // Up to three literals per refill: they take at most 45 of the
            // 56 bits, and the 19 bits behind them are loaded too (the
            // refill loads whole words), so the entry that follows is
            // looked up from loaded bits whatever it is.
            const auto literal = [&] {
                VRAX_ASSERT(entry_length(entry) <= loaded());
                static_assert(TABLE_VALUE_SHIFT == 6 && TABLE_LENGTH_MASK == 63);
                buffer <<= entry & 63;
                bits -= entry;
                *dst++ = static_cast<std::uint8_t>(entry_value(entry));
                entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];
            };
            static_assert(3 * (WALK_BITS - 1) + LITERAL_TABLE_BITS <= 64);
            literal();
            if ((entry & FAST_LITERAL_TEST) == 0) {
                literal();
                if ((entry & FAST_LITERAL_TEST) == 0) literal();
            }
        } else {
            const unsigned symbol = entry_value(entry);
            const unsigned code_length = entry_length(entry);
            if (symbol < HEAVY_LITERALS || symbol >= HEAVY_LITERAL_SYMBOLS || code_length > WALK_BITS) break;
            const unsigned match_length = heavy_match_length(symbol);
            if (near_end && match_length + MATCH_STORE_MARGIN > static_cast<std::size_t>(out_end - dst)) break;
            const std::uint64_t after_symbol = buffer << code_length;
            const std::uint64_t position = tables.position_lookup[after_symbol >> (64 - POSITION_TABLE_BITS)];
            if ((position & POSITION_GENERAL) != 0) break;
            const unsigned taken = position & POSITION_TAKEN_MASK;
            // The code and its extra bits as one number (any value for the
            // repeat symbol, which may take no bits).
            const auto read = static_cast<std::uint32_t>(after_symbol >> ((64 - taken) & 63));
            const unsigned distance = (position & POSITION_REPEAT) != 0
                                          ? last_distance
                                          : read + static_cast<std::uint32_t>(position >> POSITION_ADDEND_SHIFT);
            // The item's codes and extra bits were all loaded.
            VRAX_ASSERT(code_length + taken <= loaded());
            last_distance = distance;
            buffer = after_symbol << taken;
            bits -= entry;
            bits -= taken;
            // The next entry is on its way while the match is copied.
            entry = tables.literal_table[buffer >> (64 - LITERAL_TABLE_BITS)];

            const unsigned back = (distance & mask) + 1;
            const std::size_t done = static_cast<std::size_t>(dst - out);
            static_assert(HISTORY_SIZE >= HEAVY2_WINDOW + FAR_COPY_BYTES);
            // Away from the end the first 32 bytes go without a test: most
            // matches are shorter, and the stores behind them are written
            // again, exactly, later (FAST_OUTPUT_MARGIN). What is read behind
            // a stretch of the window stays inside the history.
            constexpr unsigned first = near_end ? 16 : FAR_COPY_BYTES;
            const auto block_copy = [&](const std::uint8_t* src) {
                for (unsigned k = 0; k < first; k += 16) std::memcpy(dst + k, src + k, 16);
                for (unsigned k = first; k < match_length; k += 16) std::memcpy(dst + k, src + k, 16);
            };
            if (back <= done) {
                // From the track's output: 16 bytes at a time where the match
                // does not overlap them.
                if (back >= 16)
                    block_copy(dst - back);
                else
                    copy_within(dst, back, match_length);
            } else {
                // From one stretch of the window, or by the general copy.
                const std::size_t slot = (t.start_pos + done - back) & mask;
                if (back - done >= match_length && slot + match_length <= mask + 1)
                    block_copy(t.history + slot);
                else
                    copy_from_window(t, dst, back, match_length);
            }
            dst += match_length;
        }
        if (dst >= fast_end || next > in_last) break;
        refill();
    }
    t.produced = static_cast<std::size_t>(dst - out);
    t.last_distance = last_distance;
    t.bits.buffer = buffer;
    t.bits.count = loaded();
    t.bits.next = next;
}

// The build of the fast loop for where the track stands: near its end, in
// a track whose literals go in runs, or neither.
template <unsigned mask>
inline void decode_fast_for(Track& t, bool near_end, bool runs) {
    if (near_end)
        decode_fast<mask, true, false>(t);
    else if (runs)
        decode_fast<mask, false, true>(t);
    else
        decode_fast<mask, false, false>(t);
}

}  // namespace vrax::heavy
