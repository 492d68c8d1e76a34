#pragma once
// Every block an entry refers to is claimed once: a second claim is a loop or
// a cross-link, so each walk over the disk ends after at most blocks() steps.
#include <cstdint>
#include <string>
#include <vector>

namespace readdisk {

class BlockClaims {
public:
    explicit BlockClaims(std::uint32_t blocks) : used_(blocks, false) {}
    // Empty when `block` is now claimed; otherwise why it cannot be (outside
    // 2..blocks-1, or claimed before).
    std::string claim(std::uint32_t block);

private:
    std::vector<bool> used_;
};

}  // namespace readdisk
