/*
 * Turns a comma-separated list of block numbers and ranges into a lookup table with one flag per
 * block.
 */
#include "readdisk/damaged_blocks.h"

#include <algorithm>

namespace readdisk {
namespace {

// A decimal number below 2^32 made of all of `text`.
std::optional<std::uint32_t> number_of(std::string_view text) {
    // Ten digits stay far below 2^64, so the sum cannot overflow and one test at the end suffices.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<std::vector<BlockRange>> parse_block_list(std::string_view text) {
    std::vector<BlockRange> ranges;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = number_of(item.substr(0, dash));
        // Without a dash the whole item is first and last alike; an empty side, as in 5-, fails in
        // number_of.
        const auto last = dash == std::string_view::npos ? first : number_of(item.substr(dash + 1));
        if (!first || !last || *first > *last) return std::nullopt;
        ranges.push_back({*first, *last});
        if (comma == std::string_view::npos) return ranges;
        text.remove_prefix(comma + 1);
    }
}

DamagedBlocks::DamagedBlocks(const std::vector<BlockRange>& ranges, std::uint32_t blocks)
    : marks_(blocks, false) {
    // Ranges are cut to the image: with 100 blocks, 98-200 marks 98 and 99, and 150-160 nothing.
    for (const BlockRange& r : ranges)
        for (std::uint64_t b = r.first; b <= std::min<std::uint64_t>(r.last, blocks - 1ull); ++b) {
            marks_[b] = true;
            any_ = true;
        }
}

}  // namespace readdisk
