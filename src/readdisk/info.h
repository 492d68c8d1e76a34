#pragma once
// What the volume says of itself: name, file system, dates, blocks used and
// free (from the bitmap), and the boot block.
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/image.h"

namespace readdisk {

struct VolumeInfo {
    std::string name;  // UTF-8, shown as in the listing
    int dos_type = 0;  // 0..5
    std::string created, modified;  // "YYYY-MM-DD HH:MM:SS.CC", as stored
    std::uint32_t blocks = 0;
    bool bitmap_ok = false;  // false: used and free are unknown
    std::uint32_t used = 0, free = 0;
    bool boot_checksum_ok = false;
    bool bootable = false;  // boot code present and its checksum right
};

VolumeInfo volume_info(const Image& image);

// One line each, for people, or with `machine` as "key<TAB>value" lines.
std::vector<std::string> info_lines(const VolumeInfo& info, bool machine);

}  // namespace readdisk
