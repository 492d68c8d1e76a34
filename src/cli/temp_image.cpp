#include "cli/temp_image.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

namespace vrax {

namespace {

std::string temp_directory() {
    for (const char* var : {"TMPDIR", "TEMP", "TMP"}) {
        const char* dir = std::getenv(var);
        if (dir != nullptr && *dir != '\0') return dir;
    }
    return "/tmp";
}

}  // namespace

std::string create_temp_image() {
    std::string dir = temp_directory();
    // An absolute name can never be taken for an option by the tools.
    if (dir[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
        dir = std::string(cwd) + "/" + dir;
    }
    std::string name = dir + (dir.back() == '/' ? "" : "/") + "vraxXXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

}  // namespace vrax
