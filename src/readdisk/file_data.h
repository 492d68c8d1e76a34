#pragma once
// The bytes of one file, through its header and extension blocks (T_LIST).
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/claims.h"
#include "readdisk/image.h"

namespace readdisk {

// Claims every extension and data block of the file whose header block is
// `header`. Throws DiskError, naming `shown_path`, when the blocks are
// damaged or do not hold exactly the size written in the header.
std::vector<std::uint8_t> read_file(const Image& image, std::uint32_t header, BlockClaims& claims,
                                    const std::string& shown_path);

}  // namespace readdisk
