/*
 * Keeps entries in a vector and refers to them by index, with two maps leading from a block or a
 * folded name to that index. Paths are not stored but put together by following parent up to the
 * root, so a parent must be in the table before paths through it are asked for. Entries are only
 * appended, so an index stays valid, while a reference may dangle after the next add.
 */
#include "readdisk/entries.h"

#include <algorithm>

#include "readdisk/names.h"

namespace readdisk {

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

int EntryTable::add(Entry entry) {
    const int index = static_cast<int>(entries_.size());
    // emplace leaves an existing key alone, so of two entries with the same block or folded name
    // the first is found.
    by_block_.emplace(entry.block, index);
    if (entry.parent >= 0)
        children_.emplace(std::make_pair(entry.parent, fold_case(entry.disk_name, international_)),
                          index);
    entries_.push_back(std::move(entry));
    return index;
}

int EntryTable::by_block(std::uint32_t block) const {
    const auto it = by_block_.find(block);
    return it == by_block_.end() ? -1 : it->second;
}

int EntryTable::child(int dir, const std::string& disk_name) const {
    const auto it = children_.find({dir, fold_case(disk_name, international_)});
    return it == children_.end() ? -1 : it->second;
}

std::vector<std::string> EntryTable::names_of(int entry) const {
    std::vector<std::string> names;
    for (int e = entry; e > ROOT; e = (*this)[e].parent) names.push_back((*this)[e].host_name);
    std::reverse(names.begin(), names.end());
    return names;
}

std::string EntryTable::path_of(int entry) const {
    // Built from the end, so that a path 200 directories deep costs its
    // length, not its length times its depth.
    std::size_t length = 0;
    for (int e = entry; e > ROOT; e = (*this)[e].parent) length += (*this)[e].host_name.size() + 1;
    // For a/bc the length is 3 + 2 = 5, giving four slashes: bc goes in at 2, end drops to 1, a
    // goes in at 0.
    std::string path(length == 0 ? 0 : length - 1, '/');
    std::size_t end = path.size();
    for (int e = entry; e > ROOT; e = (*this)[e].parent) {
        const std::string& name = (*this)[e].host_name;
        end -= name.size();
        path.replace(end, name.size(), name);
        if (end > 0) --end;  // the '/' before it stays
    }
    return path;
}

std::string EntryTable::shown(int entry) const { return printable(path_of(entry)); }

std::string EntryTable::shown_in(int dir, const std::string& host_name) const {
    return printable(join(path_of(dir), host_name));
}

std::string EntryTable::describe(int dir) const {
    return dir == ROOT ? "the root directory" : "directory " + shown(dir);
}

std::string EntryTable::relative(int from, int to) const {
    const auto a = names_of(from), b = names_of(to);
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    // From a/b to a/c/d one part is shared, giving ../c/d.
    std::string path;
    for (std::size_t i = common; i < a.size(); ++i) path = join(path, "..");
    for (std::size_t i = common; i < b.size(); ++i) path = join(path, b[i]);
    return path.empty() ? "." : path;
}

}  // namespace readdisk
