#pragma once
// Fresh temporary directories for the tests, and what they hold.
#include <map>
#include <string>

namespace readdisk::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Every entry under `root` by relative path: a file's bytes, "<dir>" for a
// directory, "-> TARGET" for a symbolic link (never followed).
std::map<std::string, std::string> tree_of(const std::string& root);

std::string file_bytes(const std::string& path);
void put_file(const std::string& path, const std::string& bytes);

}  // namespace readdisk::test
