#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/cpu_features.h"
#include "decoders/bit_reader.h"
#include "decoders/byte_values.h"
#include "decoders/decoders.h"
#include "decoders/quick_impl.h"
#include "decoders/window.h"

namespace vrax {

namespace {

constexpr unsigned QUICK_ITEM_BITS = 11;
constexpr unsigned QUICK_LITERAL_BITS = 9;
constexpr unsigned QUICK_MAX_MATCH = 5;
// The fast items go in pairs, two pairs between refills of the bit reader,
// which always leave at least 56 bits loaded.
constexpr unsigned QUICK_ITEMS_PER_REFILL = 4;
static_assert(QUICK_ITEMS_PER_REFILL * QUICK_ITEM_BITS <= 56 && QUICK_ITEMS_PER_REFILL % 2 == 0);

// Bytes a fast item stores: a literal its byte, a match its first bytes.
constexpr unsigned FAST_STORE = 8;

// A match that overlaps the bytes it writes (distance below length) has
// ITEM_OVERLAP added to its count in the tables.
constexpr std::uint8_t ITEM_OVERLAP = 0x80;

// A match that overlaps the bytes it writes, byte by byte, out of line so
// that the reader stays in registers.
[[gnu::noinline]] std::uint8_t* quick_overlap(std::uint8_t* out, unsigned back, unsigned count) {
    const std::uint8_t* source = out - back;
    for (unsigned k = 0; k < count; ++k) out[k] = source[k];
    return out + count;
}

// The fast loop's tables, in one block so that a position-independent build
// reaches them all through one register, with the byte values at its start,
// which makes that register a literal's source base as well.
//
// An item as its 11 bits tell it (flag, then either 8 value bits, or 2
// length bits and 8 distance bits), one load per field: where its bytes come
// from, relative to the output for a match and to the byte values for a
// literal, and how many it produces.
//
// Two items by their first 12 bits, the first item and the second's flag:
// how many bits the two take together, and how many the first takes. With
// these the reader moves on by one look-up per pair, and the second item's
// bits are found without waiting for the first to be taken apart.
constexpr unsigned QUICK_PAIR_BITS = QUICK_ITEM_BITS + 1;
struct QuickTables {
    std::array<std::uint8_t, 256 + BYTE_VALUES_ROOM> values;
    std::array<std::int16_t, 1u << QUICK_ITEM_BITS> source;
    std::array<std::uint8_t, 1u << QUICK_ITEM_BITS> produced;
    std::array<std::uint8_t, 1u << QUICK_PAIR_BITS> pair_bits;
    std::array<std::uint8_t, 1u << QUICK_PAIR_BITS> first_bits;
    // By the highest bit set in a literal run's test (see quick_run_items):
    // the run's literals and their bits.
    std::array<std::uint8_t, 64> run_length;
    std::array<std::uint8_t, 64> run_bits;
};

// A literal run of the dense rounds takes up to this many literals.
constexpr unsigned RUN_LITERALS = 5;

constexpr QuickTables make_quick_tables() {
    QuickTables t{};
    t.values = byte_values;
    for (unsigned i = 0; i < t.source.size(); ++i) {
        const bool literal = i >> (QUICK_ITEM_BITS - 1);
        const unsigned back = (i & 0xFF) + 1;
        const unsigned count = ((i >> 8) & 3) + 2;
        t.source[i] = static_cast<std::int16_t>(literal ? (i >> 2) & 0xFF : -static_cast<int>(back));
        t.produced[i] = static_cast<std::uint8_t>(literal ? 1 : back < count ? count | ITEM_OVERLAP : count);
    }
    for (unsigned i = 0; i < t.pair_bits.size(); ++i) {
        const unsigned first = i >> QUICK_ITEM_BITS ? QUICK_LITERAL_BITS : QUICK_ITEM_BITS;
        const unsigned second = (i << first) >> QUICK_ITEM_BITS & 1 ? QUICK_LITERAL_BITS : QUICK_ITEM_BITS;
        t.pair_bits[i] = static_cast<std::uint8_t>(first + second);
        t.first_bits[i] = static_cast<std::uint8_t>(first);
    }
    for (unsigned r = 0; r <= RUN_LITERALS; ++r) {
        t.run_length[63 - QUICK_LITERAL_BITS * r] = static_cast<std::uint8_t>(r);
        t.run_bits[63 - QUICK_LITERAL_BITS * r] = static_cast<std::uint8_t>(QUICK_LITERAL_BITS * r);
    }
    return t;
}
constexpr QuickTables quick_tables = make_quick_tables();

static_assert(FAST_STORE <= BYTE_VALUES_ROOM);

// One item of the fast loop, whose bits are the top of `ahead`, where a whole
// window of bytes lies before `out` in the buffer it writes to and every
// store of FAST_STORE bytes is allowed: a literal stores its byte and a
// match its first bytes, copied from byte_values or from the output with no
// branch on the kind of item (the flag is as good as random). Only the rare
// overlapping matches go out of line.
[[gnu::always_inline]] inline std::uint8_t* quick_fast_item(const QuickTables& t, std::uint64_t ahead,
                                                            std::uint8_t* out) {
    const auto index = static_cast<unsigned>(ahead >> (64 - QUICK_ITEM_BITS));
    const unsigned produced = t.produced[index];
    const int source = t.source[index];
    if (produced & ITEM_OVERLAP) [[unlikely]]
        return quick_overlap(out, static_cast<unsigned>(-source), produced & ~unsigned{ITEM_OVERLAP});
    const std::uint8_t* base = (ahead >> 63) ? t.values.data() : out;
    std::uint8_t bytes[FAST_STORE];
    std::memcpy(bytes, base + source, sizeof bytes);
    std::memcpy(out, bytes, sizeof bytes);
    return out + produced;
}

// The items of one refill, two pairs.
[[gnu::always_inline]] inline std::uint8_t* quick_fast_items(std::uint64_t& buffer, unsigned& count,
                                                             std::uint8_t* out) {
    const QuickTables& t = quick_tables;
    for (unsigned n = 0; n < QUICK_ITEMS_PER_REFILL; n += 2) {
        const std::uint64_t ahead = buffer;
        const auto pair = static_cast<unsigned>(ahead >> (64 - QUICK_PAIR_BITS));
        const unsigned both = t.pair_bits[pair];
        VRAX_ASSERT(both <= count);
        buffer = ahead << both;
        count -= both;
        const std::uint64_t second = ahead << t.first_bits[pair];
        out = quick_fast_item(t, ahead, out);
        out = quick_fast_item(t, second, out);
    }
    return out;
}

// The flags of a run's literals, and the bit that stops the run after them.
constexpr std::uint64_t make_run_flags() {
    std::uint64_t flags = 0;
    for (unsigned r = 0; r < RUN_LITERALS; ++r) flags |= std::uint64_t{1} << (63 - QUICK_LITERAL_BITS * r);
    return flags;
}
constexpr std::uint64_t RUN_FLAGS = make_run_flags();
constexpr std::uint64_t RUN_END = std::uint64_t{1} << (63 - QUICK_LITERAL_BITS * RUN_LITERALS);

// The items of one refill where nearly all are literals: the literals in
// front, up to RUN_LITERALS, found by one test of their flags and stored a
// byte each whether they belong to the run or not (the item after the run
// writes over the others), then one item of either kind. A stretch of
// literals costs a few operations a byte instead of a whole item's.
[[gnu::always_inline]] inline std::uint8_t* quick_run_items(std::uint64_t& buffer, unsigned& count,
                                                            std::uint8_t* out) {
    const QuickTables& t = quick_tables;
    const std::uint64_t ahead = buffer;
    const auto top = static_cast<unsigned>(63 - __builtin_clzll((~ahead & RUN_FLAGS) | RUN_END));
    const unsigned run_bits = t.run_bits[top];
    for (unsigned k = 0; k < RUN_LITERALS; ++k)
        out[k] = static_cast<std::uint8_t>(ahead >> (64 - QUICK_LITERAL_BITS * (k + 1)));
    out += t.run_length[top];
    const std::uint64_t item = ahead << run_bits;
    const unsigned item_bits = t.first_bits[item >> (64 - QUICK_PAIR_BITS)];
    VRAX_ASSERT(run_bits + item_bits <= count);
    buffer = item << item_bits;
    count -= run_bits + item_bits;
    return quick_fast_item(t, item, out);
}

// The PEXT build takes the items in steps: the literals in front, up to
// STEP_LITERALS of them, then the match that ends them, with the refill.
// The literals' flags give the run's length by one LZCNT and their values
// come together by one PEXT, stored as one word; the match then needs no
// choice between kinds of item (a literal has no source in the output).
// Where STEP_LITERALS + 1 literals come first, the step takes those alone.
// A step is the refill's whole work: on text, where matches follow each
// other, two items a refill on average, each for about 15 operations.
constexpr unsigned STEP_LITERALS = 5;
constexpr unsigned STEP_ALL_LITERALS = STEP_LITERALS + 1;
static_assert(STEP_LITERALS * QUICK_LITERAL_BITS + QUICK_ITEM_BITS <= 56 && STEP_ALL_LITERALS * QUICK_LITERAL_BITS <= 56);
static_assert(STEP_ALL_LITERALS <= FAST_STORE);

// The flags of the first STEP_ALL_LITERALS items if all are literals, and
// the value bits of those literals.
constexpr std::uint64_t step_mask(std::uint64_t field) {
    std::uint64_t m = 0;
    for (unsigned k = 0; k < STEP_ALL_LITERALS; ++k) m |= field << (64 - QUICK_LITERAL_BITS * (k + 1));
    return m;
}
constexpr std::uint64_t STEP_FLAGS = step_mask(0x100);
constexpr std::uint64_t STEP_VALUES = step_mask(0xFF);

// The match that ends a step, by its 11 bits: how many bytes it produces
// (STEP_OVERLAP added where it overlaps the bytes it writes) and where they
// come from, relative to the output. The literal entries are never reached.
// By the run's bits, its literals.
constexpr std::uint32_t STEP_OVERLAP = 0x80000000u;
struct StepTables {
    std::array<std::uint32_t, 1u << (QUICK_ITEM_BITS - 1)> produced;
    std::array<std::int16_t, 1u << (QUICK_ITEM_BITS - 1)> source;
    std::array<std::uint8_t, STEP_LITERALS * QUICK_LITERAL_BITS + 1> literals;
};

constexpr StepTables make_step_tables() {
    StepTables t{};
    for (unsigned i = 0; i < t.produced.size(); ++i) {
        const unsigned back = (i & 0xFF) + 1;
        const unsigned count = (i >> 8) + 2;
        t.produced[i] = back < count ? count | STEP_OVERLAP : count;
        t.source[i] = static_cast<std::int16_t>(-static_cast<int>(back));
    }
    for (unsigned r = 0; r <= STEP_LITERALS; ++r) t.literals[QUICK_LITERAL_BITS * r] = static_cast<std::uint8_t>(r);
    return t;
}
constexpr StepTables step_tables = make_step_tables();

// What the steps keep in registers: the masks, and shift counts that make
// the compiler shift without copying first.
struct StepConstants {
    std::uint64_t flags = STEP_FLAGS;
    std::uint64_t values = STEP_VALUES;
    std::uint64_t item_bits = QUICK_ITEM_BITS;
    std::uint64_t to_bytes = 3;
};

// The literals that start `ahead`, in the byte order of the output.
[[gnu::always_inline]] inline std::uint64_t step_literals(std::uint64_t ahead, const StepConstants& k) {
    std::uint64_t values;
    asm("pextq %2, %1, %0" : "=r"(values) : "r"(ahead), "r"(k.values));
    return __builtin_bswap64(values << (64 - 8 * STEP_ALL_LITERALS));
}

// One step with its refill, from the bits of `buffer` (at least 56), with the
// 8 bytes at `next` readable; stores end at most STEP_ROOM bytes past `out`.
// The reader is the loop's locals: `count` after the refill is 56 to 63.
constexpr std::size_t STEP_MAX_OUTPUT = STEP_LITERALS + QUICK_MAX_MATCH;
constexpr std::size_t STEP_ROOM = STEP_LITERALS + FAST_STORE;
[[gnu::always_inline]] inline std::uint8_t* quick_step(std::uint64_t& buffer, std::uint64_t& count,
                                                      const std::uint8_t*& next, std::uint8_t* out,
                                                      const StepConstants& k) {
    const StepTables& t = step_tables;
    const std::uint64_t ahead = buffer;
    // What does not depend on the run's length comes first, off the path
    // from one step's bits to the next.
    std::uint64_t in;
    std::memcpy(&in, next, sizeof in);
    if constexpr (std::endian::native == std::endian::little) in = __builtin_bswap64(in);
    const std::uint8_t* const next_whole = next + 7;
    const std::uint64_t after_match = ahead << k.item_bits;
    const std::uint64_t left_after_match = count - QUICK_ITEM_BITS;
    const std::uint64_t literals = step_literals(ahead, k);
    std::uint64_t matches;  // a 1 at each flag of a match among the first items
    asm("andnq %2, %1, %0" : "=r"(matches) : "r"(ahead), "r"(k.flags));
    if (matches == 0) [[unlikely]] {
        std::memcpy(out, &literals, sizeof literals);
        const std::uint64_t left = count - STEP_ALL_LITERALS * QUICK_LITERAL_BITS;
        buffer = (ahead << (STEP_ALL_LITERALS * QUICK_LITERAL_BITS)) | (in >> left);
        next = next_whole - (left >> 3);
        count = left | 56;
        return out + STEP_ALL_LITERALS;
    }
    std::uint64_t run_bits;  // the run's literals take 9 bits each
    asm("lzcntq %1, %0" : "=r"(run_bits) : "r"(matches));
    VRAX_ASSERT(run_bits <= STEP_LITERALS * QUICK_LITERAL_BITS && run_bits % QUICK_LITERAL_BITS == 0);
    std::memcpy(out, &literals, sizeof literals);
    out += t.literals[run_bits];
    // The match's length and distance bits, past its flag (0).
    const std::uint64_t match = (ahead << run_bits) >> (64 - QUICK_ITEM_BITS);
    VRAX_ASSERT(match < t.produced.size());
    const std::uint64_t left = left_after_match - run_bits;
    buffer = (after_match << run_bits) | (in >> left);
    next = next_whole - (left >> k.to_bytes);
    count = left | 56;
    const std::uint32_t produced = t.produced[match];
    const std::ptrdiff_t source = t.source[match];
    if (static_cast<std::int32_t>(produced) < 0) [[unlikely]]
        return quick_overlap(out, static_cast<unsigned>(-source), produced & ~STEP_OVERLAP);
    std::uint8_t bytes[FAST_STORE];
    std::memcpy(bytes, out + source, sizeof bytes);
    std::memcpy(out, bytes, sizeof bytes);
    return out + produced;
}

// One refill's items produce at most this much, and the last of them stores
// FAST_STORE bytes; a dense round stays within that.
constexpr std::size_t FAST_ROOM = (QUICK_ITEMS_PER_REFILL - 1) * QUICK_MAX_MATCH + FAST_STORE;
constexpr std::size_t ROUND_MAX_OUTPUT = QUICK_ITEMS_PER_REFILL * QUICK_MAX_MATCH;
static_assert(RUN_LITERALS + FAST_STORE <= FAST_ROOM && RUN_LITERALS + QUICK_MAX_MATCH <= ROUND_MAX_OUTPUT);
// The refill after a round moves the reader on by at most this many bytes
// (a dense round may take all 56 bits), and reads 8.
constexpr std::size_t ROUND_MAX_ADVANCE = 63 / 8;
static_assert(RUN_LITERALS * QUICK_LITERAL_BITS + QUICK_ITEM_BITS <= 56);
constexpr std::size_t REFILL_READ = 8;
// Rounds run in batches of at most this many, each batch of one kind: dense
// rounds after a batch whose items took at least DENSE_BITS bits a byte
// (literals take 9), pairs otherwise.
constexpr std::size_t BATCH_ROUNDS = 64;
constexpr std::size_t DENSE_BITS = 7;

// Runs rounds of fast items, each followed by a refill, while that needs no
// check of the input's end and the output keeps the room the round's stores
// need: the number of rounds that are safe is worked out before a batch of
// them, so that the rounds themselves test nothing but a count. With Steps,
// a round is one step; otherwise two pairs, or a literal run and one item.
static_assert(STEP_ROOM <= FAST_ROOM && STEP_MAX_OUTPUT <= ROUND_MAX_OUTPUT);
template <bool Steps>
inline std::uint8_t* quick_fast_run(WideBitReader& bits, std::uint8_t* out, const std::uint8_t* out_end) {
    constexpr std::size_t room_needed = Steps ? STEP_ROOM : FAST_ROOM;
    constexpr std::size_t round_output = Steps ? STEP_MAX_OUTPUT : ROUND_MAX_OUTPUT;
    std::uint64_t buffer = bits.buffer;
    unsigned count = bits.count;
    const std::uint8_t* next = bits.next;
    bool dense = false;
    StepConstants k;
    // Kept in registers rather than folded into the instructions.
    if constexpr (Steps) asm("" : "+r"(k.flags), "+r"(k.values), "+r"(k.item_bits), "+r"(k.to_bytes));
    for (;;) {
        const auto room = out_end - out;
        const auto input = bits.end - next;
        if (room < static_cast<std::ptrdiff_t>(room_needed) || input < static_cast<std::ptrdiff_t>(REFILL_READ)) break;
        const std::size_t by_output = static_cast<std::size_t>(room - room_needed) / round_output + 1;
        const std::size_t by_input = static_cast<std::size_t>(input - REFILL_READ) / ROUND_MAX_ADVANCE + 1;
        // Steps need no batch limit of their own: the kind of round never
        // changes, and each batch's end costs a mispredicted exit.
        constexpr std::size_t batch_limit = Steps ? SIZE_MAX : BATCH_ROUNDS;
        const std::size_t rounds = std::min({by_output, by_input, batch_limit});
        if constexpr (Steps) {
            std::uint64_t wide_count = count;
            for (std::size_t n = rounds; n != 0; --n) {
                VRAX_ASSERT(wide_count >= 56 && wide_count < 64);
                out = quick_step(buffer, wide_count, next, out, k);
            }
            count = static_cast<unsigned>(wide_count);
            VRAX_ASSERT(out_end - out >= 0 && bits.end - next >= 0);
            continue;
        }
        const std::uint8_t* const batch_out = out;
        const std::uint8_t* const batch_next = next;
        const unsigned batch_count = count;
        if (dense) {
            for (std::size_t n = rounds; n != 0; --n) {
                VRAX_ASSERT(count >= 56);
                out = quick_run_items(buffer, count, out);
                load_word(buffer, count, next);
            }
        } else {
            for (std::size_t n = rounds; n != 0; --n) {
                VRAX_ASSERT(count >= 56);
                out = quick_fast_items(buffer, count, out);
                load_word(buffer, count, next);
            }
        }
        VRAX_ASSERT(out_end - out >= 0 && bits.end - next >= 0);
        const std::size_t taken = 8 * static_cast<std::size_t>(next - batch_next) + batch_count - count;
        dense = taken >= DENSE_BITS * static_cast<std::size_t>(out - batch_out);
    }
    bits.buffer = buffer;
    bits.count = count;
    bits.next = next;
    return out;
}

}  // namespace

namespace {

// The decoder, compiled for the x86-64 baseline; again where the processor
// has BMI2, whose shifts by a register neither tie up CL nor copy their
// operand (the fast items shift by looked-up amounts all the time); and with
// Steps where it also has BMI1, LZCNT and a fast PEXT.
template <bool Steps>
[[gnu::always_inline]] inline DecodeResult quick_decode_body(Decoders& decoders, const std::uint8_t* packed,
                                                             std::size_t packed_size, std::uint8_t* output,
                                                             std::uint16_t length) {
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
            head_out = quick_fast_items(bits.buffer, bits.count, head_out);
            bits.refill();
        }
        const std::size_t produced = static_cast<std::size_t>(head_out - head_output);
        std::memcpy(output, head_output, produced);
        out = output + produced;
        out = quick_fast_run<Steps>(bits, out, out_end);
        // Near the input's end, the refills that read it byte by byte.
        while (out_end - out >= static_cast<std::ptrdiff_t>(FAST_ROOM)) {
            out = quick_fast_items(bits.buffer, bits.count, out);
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

}  // namespace

namespace detail {

DecodeResult quick_decode_portable(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                                   std::uint8_t* output, std::uint16_t length) {
    return quick_decode_body<false>(decoders, packed, packed_size, output, length);
}

#ifdef VRAX_QUICK_WIDE
[[gnu::target("bmi2")]] DecodeResult quick_decode_bmi2(Decoders& decoders, const std::uint8_t* packed,
                                                       std::size_t packed_size, std::uint8_t* output,
                                                       std::uint16_t length) {
    return quick_decode_body<false>(decoders, packed, packed_size, output, length);
}

[[gnu::target("bmi,bmi2,lzcnt")]] DecodeResult quick_decode_pext(Decoders& decoders, const std::uint8_t* packed,
                                                                 std::size_t packed_size, std::uint8_t* output,
                                                                 std::uint16_t length) {
    return quick_decode_body<true>(decoders, packed, packed_size, output, length);
}
#endif

}  // namespace detail

DecodeResult quick_decode(Decoders& decoders, const std::uint8_t* packed, std::size_t packed_size,
                        std::uint8_t* output, std::uint16_t length) {
#ifdef VRAX_QUICK_WIDE
    const CpuFeatures& cpu = cpu_features();
    if (cpu.fast_pext) return detail::quick_decode_pext(decoders, packed, packed_size, output, length);
    if (cpu.bmi2) return detail::quick_decode_bmi2(decoders, packed, packed_size, output, length);
#endif
    return detail::quick_decode_portable(decoders, packed, packed_size, output, length);
}

}  // namespace vrax
