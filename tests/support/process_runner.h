#pragma once
// Runs programs for the end-to-end tests and collects what they print.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vrax::test {

struct RunOutput {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when the program did not exit normally
};

struct RunOptions {
    std::string stdin_data;
    std::vector<std::pair<std::string, std::string>> env;  // set (or replace) in the child
    std::vector<std::string> unset_env;
    std::string cwd;  // empty: the test's working directory
};

RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});
// Runs the built vrax.
RunOutput run_vrax(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::vector<std::uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
std::string sha256_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace vrax::test
