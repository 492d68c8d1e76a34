#pragma once
// The image: a raw disk, gzip-compressed (.adz) or a DMS archive, each
// recognised by its magic. A DMS archive is unpacked through the library,
// by the recovery walk when it is damaged; the blocks of the tracks that did
// not come through intact are then damaged blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/damaged_blocks.h"

namespace readdisk {

// True when `bytes` begin with the gzip magic.
bool is_gzip(const std::uint8_t* bytes, std::size_t size);
// True when `bytes` begin with the DMS archive magic.
bool is_dms(const std::uint8_t* bytes, std::size_t size);

struct LoadedImage {
    std::vector<std::uint8_t> bytes;
    std::vector<BlockRange> damaged;   // of a recovered archive
    std::vector<std::string> notices;  // what the recovery worked around
};

// The bytes of the file `path`, or of the standard input for "-". Throws
// DiskError when they cannot be read or are too many for any image.
std::vector<std::uint8_t> read_input(const std::string& path);

// The disk image that `bytes` hold; `name` names them in messages. Throws
// DiskError when it cannot be had or holds more than MAX_IMAGE_SIZE.
LoadedImage prepare_image(std::vector<std::uint8_t> bytes, const std::string& name);

// The image held in the file `path` (raw, gzip or DMS), damage aside.
std::vector<std::uint8_t> load_image(const std::string& path);

// The same for an image in memory.
std::vector<std::uint8_t> unpack_image(std::vector<std::uint8_t> bytes, const std::string& name);

}  // namespace readdisk
