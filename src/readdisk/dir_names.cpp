/*
 * Settles host names by their case-folded form, reserving with each name its sidecar when those
 * are in use.
 */
#include "readdisk/dir_names.h"

#include "readdisk/names.h"

namespace readdisk {

// The sidecar's name must be free too: with a.uaem taken, a becomes a~1.
bool DirNames::taken(const std::string& name) const {
    return folded_.count(fold_case(name, international_)) != 0 ||
           (sidecars_ && folded_.count(fold_case(name + SIDECAR, international_)) != 0);
}

std::string DirNames::take(const std::string& base, std::string& why) {
    std::string name = base;
    for (int n = 1; taken(name); ++n) name = base + "~" + std::to_string(n);
    why.clear();
    if (name != base) {
        // The exact match goes first, since every exact name is also in the folded set.
        if (exact_.count(base) != 0)
            why = "an earlier entry has that name on the host";
        else if (folded_.count(fold_case(base, international_)) != 0)
            why = "an earlier entry has the same name but for case";
        else
            why = "an earlier entry has the name of its .uaem file";
    }
    for (const std::string& used : {name, name + SIDECAR}) {
        exact_.insert(used);
        folded_.insert(fold_case(used, international_));
        if (!sidecars_) break;
    }
    return name;
}

}  // namespace readdisk
