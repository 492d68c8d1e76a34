#pragma once
// The directory tree: every hash chain of every directory, depth first, then
// the links; damage skips what it touches, with a notice. What is taken in
// goes to a sink (sink.h): written or listed.
#include <functional>
#include <string>
#include <vector>

#include "readdisk/damaged_blocks.h"
#include "readdisk/image.h"

namespace readdisk {

class EntrySink;

// Directories nested deeper than this are taken as damage; each open level
// holds a descriptor.
inline constexpr int MAX_DEPTH = 200;

struct Options {
    bool list = false;      // -l: write nothing, one line per entry
    bool keep = false;      // -k: write damaged files with zeros where blocks are unreadable
    bool sidecars = false;  // -m: NAME.uaem beside every file and directory
    std::vector<BlockRange> damaged;  // -D: blocks whose contents cannot be trusted
    // Host paths as the listing shows them (ASCII case aside): only these
    // entries, directories with their contents, and the directories on the
    // way to them. Empty: every entry.
    std::vector<std::string> paths;
};

struct Report {
    // What was skipped, renamed or kept damaged, in disk order, as it happens.
    std::function<void(const std::string&)> notice;
    bool lost = false;  // something was skipped or written partially
};

// Hands every file, directory and link of `image` to `sink`. Throws
// DiskError only when the target refuses a write.
void walk_disk(const Image& image, const Options& options, EntrySink& sink, Report& report);

}  // namespace readdisk
