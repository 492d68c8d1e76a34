#pragma once
// The directory tree: every hash chain of every directory, depth first, then
// the links.
#include <string>
#include <vector>

#include "readdisk/damaged_blocks.h"
#include "readdisk/image.h"

namespace readdisk {

// Directories nested deeper than this are taken as damage; each open level
// holds a descriptor.
inline constexpr int MAX_DEPTH = 200;

struct Options {
    bool list = false;      // -l: write nothing, one line per entry
    bool keep = false;      // -k: write damaged files with zeros where blocks are unreadable
    bool sidecars = false;  // -m: NAME.uaem beside every file and directory
    std::vector<BlockRange> damaged;  // -D: blocks whose contents cannot be trusted
};

struct Report {
    std::vector<std::string> notices;  // what was skipped, renamed or kept damaged, in disk order
    std::vector<std::string> listing;  // with Options::list
    bool lost = false;                 // something was skipped or written partially
};

// Writes every file, directory and link of `image` under the directory
// `target_fd`, or with Options::list only lists them. Damage skips what it
// touches, with a notice; throws DiskError only when the target refuses a
// write.
void walk_disk(const Image& image, const Options& options, int target_fd, Report& report);

}  // namespace readdisk
