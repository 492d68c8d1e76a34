#pragma once
// The host names taken in one directory, so that no two entries (nor an
// entry and another's .uaem file) share one, case aside: the Amiga takes
// names that differ only in case for one, and so may the host.
#include <set>
#include <string>

namespace readdisk {

inline constexpr const char* SIDECAR = ".uaem";

class DirNames {
public:
    DirNames(bool international, bool sidecars)
        : international_(international), sidecars_(sidecars) {}

    // Takes a name for an entry whose respelled name (ISO-8859-1) is `base`:
    // `base` itself, or `base~1`, `base~2`, ... when an earlier entry has it.
    // `why` says why the name differs, and is empty when it does not.
    std::string take(const std::string& base, std::string& why);

private:
    bool taken(const std::string& name) const;

    bool international_, sidecars_;
    std::set<std::string> exact_, folded_;
};

}  // namespace readdisk
