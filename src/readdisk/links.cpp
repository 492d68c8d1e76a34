/*
 * Finds the entries that links lead to and puts links in an order in which they can be made.
 * order() gives the path of each soft link to resolve(), which walks it part by part and calls
 * real_entry() where a hard link to a directory has to be passed through. Entries are indexes into
 * the table, and a negative one means none. Answers are cached in real_ even by const methods, so
 * calls on one resolver must not run at the same time.
 */
#include "readdisk/links.h"

#include <algorithm>
#include <map>

#include "readdisk/names.h"

namespace readdisk {

int LinkResolver::real_entry(int link) const {
    // Grown here rather than in the constructor, so entries added to the table since then get a
    // slot.
    if (real_.size() < entries_.size()) real_.resize(entries_.size(), UNRESOLVED);
    std::vector<int> chain;
    int e = link;
    int found = -1;
    for (;;) {
        // RESOLVING marks a link of the chain being walked, so meeting it is a loop: with A -> B
        // -> A both end as -1.
        if (real_[e] != UNRESOLVED) {
            found = real_[e] == RESOLVING ? -1 : real_[e];
            break;
        }
        if (!is_link_type(entries_[e].type)) {
            found = e;
            break;
        }
        chain.push_back(e);
        real_[e] = RESOLVING;
        // A soft link holds a path, not a header block, so a chain that reaches one ends as -1.
        if (entries_[e].type == ST_SOFTLINK) break;
        e = entries_.by_block(image_.block(entries_[e].block).u32(at::REAL_ENTRY));
        if (e < 0) break;
    }
    for (const int c : chain) real_[c] = found;
    return found;
}

int LinkResolver::resolve(int dir, const std::string& path, std::string& why) const {
    const bool international = entries_.international();
    if (path.empty()) {
        why = "which is empty";
        return -1;
    }
    std::string rest = path;
    int at = dir;
    // An empty volume, as in ":c", means the root of this disk.
    if (const auto colon = path.find(':'); colon != std::string::npos) {
        const std::string volume = path.substr(0, colon);
        if (!volume.empty() &&
            fold_case(volume, international) !=
                fold_case(entries_[EntryTable::ROOT].disk_name, international)) {
            why = "which is on another volume";
            return -1;
        }
        at = EntryTable::ROOT;
        rest = path.substr(colon + 1);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rest.find('/', start);
        const std::string part = rest.substr(start, slash - start);
        const bool last = slash == std::string::npos;
        // An empty part steps up to the parent: from a/b, "/c" names a/c and "//c" names c in the
        // root.
        if (part.empty()) {
            if (last) break;  // a trailing '/', or nothing at all
            if (at == EntryTable::ROOT) {
                why = "which leads above the root of the disk";
                return -1;
            }
            at = entries_[at].parent;
        } else {
            // The link is swapped for its directory only when a name is looked up in it; a step up
            // from a link goes to the link's own parent.
            if (entries_[at].type == ST_LINKDIR) at = real_entry(at);
            const int next = at < 0 ? -1 : entries_.child(at, part);
            if (next < 0) {
                why = "which names no entry of the disk";
                return -1;
            }
            at = next;
        }
        if (last) break;
        start = slash + 1;
    }
    return entries_[at].type == ST_LINKDIR ? real_entry(at) : at;
}

// A soft link reached from one of `links` is placed too, even if `links` does not hold it.
std::vector<LinkResolver::Step> LinkResolver::order(const std::vector<int>& links) const {
    std::vector<Step> steps;
    for (const int l : links)
        if (entries_[l].type != ST_SOFTLINK) steps.push_back({l, -1, {}});
    std::map<int, bool> seen;  // soft links already placed
    for (const int first : links) {
        if (entries_[first].type != ST_SOFTLINK || seen.count(first) != 0) continue;
        std::vector<Step> chain;
        for (int l = first; l >= 0 && entries_[l].type == ST_SOFTLINK && seen.count(l) == 0;) {
            seen[l] = true;
            std::string why;
            const int target =
                resolve(entries_[l].parent, image_.block(entries_[l].block).softlink_path(), why);
            chain.push_back({l, target, why});
            l = target;
        }
        // Collected from link to target, placed in reverse: s1 -> s2 -> file becomes s2, s1.
        steps.insert(steps.end(), chain.rbegin(), chain.rend());
    }
    return steps;
}

}  // namespace readdisk
