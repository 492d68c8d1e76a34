#include "readdisk/claims.h"

#include "readdisk/error.h"

namespace readdisk {

void BlockClaims::claim(std::uint32_t block, const std::string& where) {
    if (block < 2 || block >= used_.size())
        throw DiskError(where + ": block number " + std::to_string(block) +
                        " is out of range (2.." + std::to_string(used_.size() - 1) + ")");
    if (used_[block])
        throw DiskError(where + ": block " + std::to_string(block) +
                        " is reached twice (a loop or a cross-link)");
    used_[block] = true;
}

}  // namespace readdisk
