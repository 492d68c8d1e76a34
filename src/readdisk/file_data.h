#pragma once
// The bytes of one file, through its header and extension blocks (T_LIST).
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/claims.h"
#include "readdisk/damaged_blocks.h"
#include "readdisk/image.h"

namespace readdisk {

struct FileData {
    // With `keep`: the size the header gives, every block that could not be
    // read left as zeros. Without: meaningful only when `damage` is empty.
    std::vector<std::uint8_t> bytes;
    std::string damage;             // the first fault found; empty when there is none
    std::uint32_t blocks = 0;       // data blocks the size needs
    std::uint32_t lost_blocks = 0;  // of those, the ones not read (with `keep`)
    bool unreadable = false;        // the header itself cannot be used, not even with `keep`
};

// Claims every extension and data block of the file whose header block is
// `header`. Without `keep` it stops at the first fault; with `keep` it reads
// on past damaged blocks. A block in `damaged` is a fault like any other.
FileData read_file(const Image& image, std::uint32_t header, BlockClaims& claims,
                   const DamagedBlocks& damaged, bool keep);

}  // namespace readdisk
