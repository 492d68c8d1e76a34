#pragma once
// The entries taken in from the disk, each under its host name, with what
// finds them again: by header block, and by case-folded disk name in its
// directory (as the Amiga compares names). Entry 0 is the root.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "readdisk/image.h"

namespace readdisk {

inline bool is_link_type(std::int32_t type) {
    return type == ST_LINKFILE || type == ST_LINKDIR || type == ST_SOFTLINK;
}

struct Entry {
    std::uint32_t block;
    int parent;             // -1 for the root
    std::int32_t type;      // secondary type
    std::string disk_name;  // as stored, for resolving soft links
    std::string host_name;  // UTF-8, unique in its directory
    bool present;           // written (or, when listing, would be)
};

class EntryTable {
public:
    static constexpr int ROOT = 0;
    explicit EntryTable(bool international) : international_(international) {}

    int add(Entry entry);
    Entry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
    const Entry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
    std::size_t size() const { return entries_.size(); }
    bool international() const { return international_; }

    // -1 when no entry has that header block.
    int by_block(std::uint32_t block) const;
    // The entry of directory `dir` that the Amiga takes `disk_name` for; -1 when none.
    int child(int dir, const std::string& disk_name) const;

    // The host names from the root down to `entry`.
    std::vector<std::string> names_of(int entry) const;
    std::string path_of(int entry) const;
    // The path as messages and the listing show it.
    std::string shown(int entry) const;
    // The same for a name not yet taken in, in `dir`.
    std::string shown_in(int dir, const std::string& host_name) const;
    // "the root directory" or "directory PATH".
    std::string describe(int dir) const;
    // The path from the directory `from` to `to`, both inside the target.
    std::string relative(int from, int to) const;

private:
    bool international_;
    std::vector<Entry> entries_;
    std::unordered_map<std::uint32_t, int> by_block_;
    std::map<std::pair<int, std::string>, int> children_;  // by case-folded disk name
};

std::string join(const std::string& dir, const std::string& name);

}  // namespace readdisk
