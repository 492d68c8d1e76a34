#pragma once
// DMS archives as images, through the library's public interface.
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/load.h"

namespace readdisk {

// The image the archive holds. An archive that the plain walk cannot unpack
// is unpacked by the recovery walk: its problems become notices, and the
// blocks of every track that did not come through intact damaged blocks.
// Throws DiskError when no image can be had (encrypted, a file archive, not
// an archive at all, larger than MAX_IMAGE_SIZE).
LoadedImage unpack_dms(const std::vector<std::uint8_t>& archive, const std::string& name);

}  // namespace readdisk
