#pragma once
// The directory tree: every hash chain of every directory, depth first.
#include <string>
#include <vector>

#include "readdisk/image.h"

namespace readdisk {

// Directories nested deeper than this are taken as damage; each open level
// holds a descriptor.
inline constexpr int MAX_DEPTH = 200;

// Writes every file and directory of `image` under the directory `target_fd`.
// Links are skipped, with a line for each in `notices`. Throws DiskError.
void extract_tree(const Image& image, int target_fd, std::vector<std::string>& notices);

}  // namespace readdisk
