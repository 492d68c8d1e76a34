#pragma once
// What the program does, without printing: unpack or list an image.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readdisk/lister.h"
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

// Where the text of a run goes as it is made. A member left empty collects
// into the Outcome instead.
struct Printer {
    std::function<void(const std::string&)> line;    // a line of the listing
    std::function<void(const std::string&)> notice;  // a notice
};

// Unpacks every file, directory and link of the disk into `dir` (created when
// missing), or lists them. The image may be gzip-compressed.
Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir,
                      const Options& options = {}, const Printer& printer = {});
Outcome extract_image_file(const std::string& image_path, const std::string& dir,
                           const Options& options = {}, const Printer& printer = {});

// -i: what the volume says of itself (info.h), one line each through
// `printer.line`; `machine` gives the machine-readable form.
Outcome image_info(std::vector<std::uint8_t> image, bool machine, const Printer& printer = {});
Outcome image_info_file(const std::string& image_path, bool machine, const Printer& printer = {});

// -c: writes the bytes of the one file at host path `path` (as the listing
// shows it) to the descriptor `out`. A damaged file is skipped as by
// extraction (with Options::keep written with zeros).
Outcome copy_out(std::vector<std::uint8_t> image, const std::string& path, int out,
                 const Options& options = {}, const Printer& printer = {});
Outcome copy_out_file(const std::string& image_path, const std::string& path, int out,
                      const Options& options = {}, const Printer& printer = {});

// The listing of an image in memory (raw or gzip-compressed) as records, one
// call of `out` per entry as the walk reaches it; Options::list is implied.
Outcome list_image(std::vector<std::uint8_t> image, const Options& options,
                   const std::function<void(const ListedEntry&)>& out);

}  // namespace readdisk
