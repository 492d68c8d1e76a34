#pragma once
// What the program does, without printing: unpack or list an image.
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/walk.h"

namespace readdisk {

struct Outcome {
    std::string error;                 // empty unless the run stopped early
    std::vector<std::string> notices;  // what was skipped, renamed or kept damaged, in disk order
    std::vector<std::string> listing;  // with Options::list
    bool lost = false;                 // something was skipped or written partially
    bool ok() const { return error.empty(); }
    // 0 when everything was extracted (or listed), 1 when not.
    int status() const { return ok() && !lost ? 0 : 1; }
};

// Unpacks every file, directory and link of the disk into `dir` (created when
// missing), or lists them. The image may be gzip-compressed.
Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir,
                      const Options& options = {});
Outcome extract_image_file(const std::string& image_path, const std::string& dir,
                           const Options& options = {});

}  // namespace readdisk
