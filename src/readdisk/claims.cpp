/*
 * Gives out each block number once; the range test must come first, since the lookup after it
 * indexes the vector unchecked.
 */
#include "readdisk/claims.h"

namespace readdisk {

std::string BlockClaims::claim(std::uint32_t block) {
    if (block < 2 || block >= used_.size())
        return "block number " + std::to_string(block) + " is out of range (2.." +
               std::to_string(used_.size() - 1) + ")";
    if (used_[block])
        return "block " + std::to_string(block) + " is reached twice (a loop or a cross-link)";
    used_[block] = true;
    return {};
}

}  // namespace readdisk
