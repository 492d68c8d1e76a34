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
    // Throws DiskError when `block` is outside 2..blocks-1 or was claimed before;
    // `where` says what referred to it.
    void claim(std::uint32_t block, const std::string& where);

private:
    std::vector<bool> used_;
};

}  // namespace readdisk
