/*
 * Flattens a directory on disk into a sorted map, so that a test can compare a whole extraction
 * with what it expects in one step.
 */
#include "file_tree.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace readdisk::test {

std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // Asked first because is_directory follows links: a link to a directory would otherwise be
        // recorded as "<dir>".
        if (entry.is_symlink())
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "<dir>";
        else if (entry.is_fifo())
            tree[name] = "<fifo>";
        else
            tree[name] = read_text(entry.path().string());
    }
    return tree;
}

}  // namespace readdisk::test
