#pragma once
// Blocks known to be damaged from outside the image (-D): for example the
// blocks of tracks that a recovered archive could not restore. Whatever lies
// on one of them is treated as if its checksum were wrong.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace readdisk {

struct BlockRange {
    std::uint32_t first, last;  // inclusive
};

// "N" or "N-M" (N <= M), comma-separated, decimal; nullopt when `text` is not
// such a list.
std::optional<std::vector<BlockRange>> parse_block_list(std::string_view text);

class DamagedBlocks {
public:
    DamagedBlocks(const std::vector<BlockRange>& ranges, std::uint32_t blocks);
    bool contains(std::uint32_t block) const { return block < marks_.size() && marks_[block]; }
    bool any() const { return any_; }

private:
    std::vector<bool> marks_;
    bool any_ = false;
};

}  // namespace readdisk
