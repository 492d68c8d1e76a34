#pragma once
// Where the entries of a walk go: written into a target directory
// (extractor.h) or listed (lister.h). The walk decides what is taken in and
// under which name; a sink only carries it out. A sink throws InTheWay when
// something in the target stands where an entry goes (that entry is skipped),
// DiskError when the target cannot be used at all.
#include <cstdint>
#include <string>
#include <vector>

#include "readdisk/entries.h"
#include "readdisk/error.h"
#include "readdisk/image.h"

namespace readdisk {

class EntrySink {
public:
    virtual ~EntrySink() = default;
    // True when entries go to the host, where names make room for .uaem files under -m.
    virtual bool on_host() const = 0;

    virtual void file(const EntryTable& t, int entry, const Block& header,
                      const std::vector<std::uint8_t>& bytes) = 0;
    // A directory, before and after its entries.
    virtual void enter_directory(const EntryTable& t, int entry, const Block& header) = 0;
    virtual void leave_directory(const EntryTable& t, int entry, const Block& header) = 0;
    // Links come after every other entry, each once, made or not (`real` or
    // `host_path` unused then): a listing lists them all. `target` is what
    // the link points at, as shown.
    virtual void hard_link(const EntryTable& t, int link, const Block& header, int real,
                           bool made, const std::string& target) = 0;
    virtual void soft_link(const EntryTable& t, int link, const Block& header,
                           const std::string& host_path, bool made,
                           const std::string& target) = 0;
    // After the last link.
    virtual void finish(const EntryTable& t) = 0;
};

}  // namespace readdisk
