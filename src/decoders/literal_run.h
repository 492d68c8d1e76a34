#pragma once
// Runs of literals in the codes of QUICK and MEDIUM, where a literal is a 1
// bit and its 8 bits and a match starts with a 0 bit: the literals that open
// the loaded bits are found with one count of leading bits, and their bytes
// gathered with a few shifts and stored at once, with no table load and no
// branch between one literal and the next.
#include <bit>
#include <cstdint>
#include <cstring>

namespace vrax {

inline constexpr unsigned LITERAL_BITS = 9;

// The longest run: its flags and bytes lie in the top 54 of the 56 bits that
// a refill loads at least.
inline constexpr unsigned LITERAL_RUN = 6;

// The bytes a run stores: its literals' and whatever the bits behind them give.
inline constexpr unsigned LITERAL_RUN_STORE = 8;

namespace literal_run_detail {

// The flag of each of a run's literals, at bit 63 - 9k.
template <unsigned Run>
constexpr std::uint64_t flags() {
    std::uint64_t flags = 0;
    for (unsigned k = 0; k < Run; ++k) flags |= std::uint64_t{1} << (63 - LITERAL_BITS * k);
    return flags;
}

// Moving the k-th literal's byte left by k + 1 bits closes the gaps its
// flag and those before it leave. With the loaded bits moved left by one,
// k more remain, done in steps of 1, 2 and 4 bits for the literals whose k
// has that bit; a step never moves a byte onto bits still in use, since the
// gaps above the bytes it moves are as wide as the step.
constexpr std::uint64_t byte_mask(unsigned k) { return std::uint64_t{0xFF} << (56 - LITERAL_BITS * k); }

template <unsigned Run>
constexpr std::uint64_t step_mask(unsigned step) {
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < Run; ++k)
        if (k & step) mask |= byte_mask(k) << (k & (step - 1));
    return mask;
}

template <unsigned Run>
constexpr std::uint64_t all_bytes() {
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < Run; ++k) mask |= byte_mask(k);
    return mask;
}

}  // namespace literal_run_detail

// Stores LITERAL_RUN_STORE bytes, the first those of the literals that open
// `ahead` (its next bit at bit 63), at most Run of them, and returns the
// bits of those literals: 9 for each. The bytes past the run must be
// written again later. With Pext the bytes are gathered by the one BMI2
// instruction that does it; only code built for BMI2 may ask for it.
template <unsigned Run = LITERAL_RUN, bool Pext = false>
[[gnu::always_inline]] inline unsigned literal_run(std::uint64_t ahead, std::uint8_t* out) {
    static_assert(Run >= 1 && Run <= LITERAL_RUN);
    using namespace literal_run_detail;
    std::uint64_t bytes;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if constexpr (Pext) {
        // The bytes sit one bit lower in `ahead` than after the flag is
        // moved out; the first ends up highest.
        std::uint64_t gathered;
        asm("pextq %2, %1, %0" : "=r"(gathered) : "r"(ahead), "r"(all_bytes<Run>() >> 1));
        bytes = gathered << (64 - 8 * Run);
    } else
#else
    static_assert(!Pext);
#endif
    {
        bytes = (ahead << 1) & all_bytes<Run>();
        for (unsigned step = 1; step < Run; step <<= 1) {
            const std::uint64_t moving = step_mask<Run>(step);
            bytes = (bytes & ~moving) | ((bytes & moving) << step);
        }
    }
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    std::memcpy(out, &bytes, LITERAL_RUN_STORE);
    // The first flag that is clear, or a mark where the next flag would be:
    // the count of leading bits above it is 9 times the literals before it.
    constexpr std::uint64_t mark = std::uint64_t{1} << (63 - LITERAL_BITS * Run);
    return static_cast<unsigned>(std::countl_zero((~ahead & flags<Run>()) | mark));
}

// The literals in `taken` bits of a run.
constexpr unsigned literal_run_length(unsigned taken) { return (taken * 57) >> 9; }

static_assert(LITERAL_RUN_STORE >= LITERAL_RUN && LITERAL_RUN < 8);
static_assert(literal_run_length(0) == 0 && literal_run_length(9) == 1 && literal_run_length(54) == 6);

}  // namespace vrax
