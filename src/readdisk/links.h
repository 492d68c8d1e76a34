#pragma once
// What the links of the disk point at: a hard link at an entry by its header
// block, a soft link at an Amiga path. Each hard link is resolved once, so
// chains of links to links cost no more than their length.
#include <string>
#include <vector>

#include "readdisk/entries.h"
#include "readdisk/image.h"

namespace readdisk {

class LinkResolver {
public:
    LinkResolver(const Image& image, const EntryTable& entries) : image_(image), entries_(entries) {}

    // The entry a hard link's header points at, through further hard links;
    // -1 when it is none of the entries taken in (a loop of links included).
    int real_entry(int link) const;

    // The entry an Amiga path names, seen from the directory `dir`; -1 with
    // `why` when it names none of this disk's.
    int resolve(int dir, const std::string& path, std::string& why) const;

    struct Step {
        int link;
        int target;       // soft links: the entry reached, -1 for none
        std::string why;  // soft links that reach none: why not
    };
    // The order to make `links` in: hard ones first, so that nothing is ever
    // written through one; a soft link to a soft link after its target.
    std::vector<Step> order(const std::vector<int>& links) const;

private:
    const Image& image_;
    const EntryTable& entries_;
    static constexpr int UNRESOLVED = -2, RESOLVING = -3;
    mutable std::vector<int> real_;  // real_entry() of each entry, once known
};

}  // namespace readdisk
