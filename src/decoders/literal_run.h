#pragma once
// Runs of literals in the codes of QUICK and MEDIUM, where a literal is a 1
// bit and its 8 bits and a match starts with a 0 bit: the literals that open
// the loaded bits are found with one count of leading bits, with no table
// load between one and the next.
#include <bit>
#include <cstdint>

namespace vrax {

// At most this many literals a run: their flags and bytes lie in the top 54
// of the 56 bits that a refill loads at least.
inline constexpr unsigned LITERAL_RUN = 6;
inline constexpr unsigned LITERAL_BITS = 9;

// The flag of each of the run's literals, at bit 63 - 9k; and a mark below
// the last, which stands for a match after the sixth.
inline constexpr std::uint64_t LITERAL_FLAGS = [] {
    std::uint64_t flags = 0;
    for (unsigned k = 0; k < LITERAL_RUN; ++k) flags |= std::uint64_t{1} << (63 - LITERAL_BITS * k);
    return flags;
}();
inline constexpr std::uint64_t LITERAL_RUN_END = std::uint64_t{1} << (63 - LITERAL_BITS * LITERAL_RUN);

// Stores LITERAL_RUN bytes, those of the literals that open `ahead` (its
// next bit at bit 63) and whatever the bits behind them give, and returns
// the bits of those literals: 9 for each. The bytes past the run must be
// written again later.
inline unsigned literal_run(std::uint64_t ahead, std::uint8_t* out) {
    for (unsigned k = 0; k < LITERAL_RUN; ++k)
        out[k] = static_cast<std::uint8_t>(ahead >> (64 - LITERAL_BITS * (k + 1)));
    // The first flag that is clear, or the mark: the count of leading bits
    // above it is 9 times the literals before it.
    return static_cast<unsigned>(std::countl_zero((~ahead & LITERAL_FLAGS) | LITERAL_RUN_END));
}

// The literals in `taken` bits of a run.
constexpr unsigned literal_run_length(unsigned taken) { return (taken * 57) >> 9; }

static_assert(literal_run_length(0) == 0 && literal_run_length(9) == 1 && literal_run_length(54) == 6);

}  // namespace vrax
