#pragma once
// What the program does, without printing: unpack an image into a directory.
#include <cstdint>
#include <string>
#include <vector>

namespace readdisk {

struct Outcome {
    std::string error;                 // empty on success
    std::vector<std::string> notices;  // entries skipped, in disk order
    bool ok() const { return error.empty(); }
};

// Unpacks every file and directory of the disk into `dir` (created when missing).
Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir);
Outcome extract_image_file(const std::string& image_path, const std::string& dir);

}  // namespace readdisk
