#pragma once
// The image file, raw or gzip-compressed (.adz: recognised by its magic).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace readdisk {

// True when `bytes` begin with the gzip magic.
bool is_gzip(const std::uint8_t* bytes, std::size_t size);

// The image held in the file `path`, decompressed when it is gzip data.
// Throws DiskError when it cannot be read or holds more than MAX_IMAGE_SIZE.
std::vector<std::uint8_t> load_image(const std::string& path);

// The same for an image in memory; `name` names it in messages.
std::vector<std::uint8_t> unpack_image(std::vector<std::uint8_t> bytes, const std::string& name);

}  // namespace readdisk
