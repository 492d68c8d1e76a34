/*
 * Gives a test its own directory, removed along with the TempDir object, and flattens a directory
 * into a map that one comparison can check.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace readdisk::test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so `pattern` must be writable and holds the real
    // path afterwards.
    std::string pattern = (fs::temp_directory_path() / "readdisk-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal doesn't throw out of the destructor, which would end
    // the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Links are tested first because is_directory() follows them and would report a link to a
        // directory as "<dir>".
        if (entry.is_symlink())
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "<dir>";
        else
            tree[name] = file_bytes(entry.path().string());
    }
    return tree;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace readdisk::test
