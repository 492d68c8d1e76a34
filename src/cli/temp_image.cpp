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
    // The name goes to the tools as a plain argument: an absolute one can
    // never be taken for an option.
    if (dir[0] != '/') {
        // getcwd allocates a buffer of the size the name needs.
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return {};
        dir = std::string(cwd) + "/" + dir;
        std::free(cwd);
    }
    std::string name = dir + (dir.back() == '/' ? "" : "/") + "vraxXXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

}  // namespace vrax
