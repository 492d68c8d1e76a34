#pragma once
// readdisk's command line, as both programs read it: options come before
// IMAGE, and a word after IMAGE that would read as options (-l, -km, -D5,
// -c..., --) needs "--" before IMAGE. A folder name such as "-out" stays a
// folder name. vrax passes its folder to readdisk by the same rule.
#include <cstring>

namespace vrax {

inline bool reads_as_readdisk_options(const char* word) {
    if (word[0] != '-' || word[1] == '\0') return false;
    if (word[1] == '-' || word[1] == 'D' || word[1] == 'c') return true;
    for (const char* o = word + 1; *o != '\0'; ++o)
        if (std::strchr("lkmi", *o) == nullptr) return false;
    return true;
}

}  // namespace vrax
