#include "temp_image.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "signal_cleanup.h"

namespace vrax {

namespace {

constexpr const char* IMAGE_FILE_NAME = "image";

std::string temp_folder() {
    for (const char* var : {"TMPDIR", "TEMP", "TMP"}) {
        const char* dir = std::getenv(var);
        if (dir != nullptr && *dir != '\0') return dir;
    }
    return "/tmp";
}

// `dir`/vraxXXXXXX in `out`, absolute; false when it does not fit.
bool directory_template(char (&out)[CLEANUP_PATH_SIZE]) {
    std::string dir = temp_folder();
    // The path goes to the tools as a plain argument: an absolute one can
    // never be taken for an option.
    if (dir[0] != '/') {
        // getcwd allocates a buffer of the size the name needs.
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return false;
        dir = std::string(cwd) + "/" + dir;
        std::free(cwd);
    }
    const std::string name = dir + (dir.back() == '/' ? "" : "/") + "vraxXXXXXX";
    // Room for "/image" and the terminator as well.
    if (name.size() + 1 + std::strlen(IMAGE_FILE_NAME) >= CLEANUP_PATH_SIZE) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

bool TempImage::create() {
    remove();
    CleanupPaths& paths = cleanup_paths();
    const CleanupSignalsHeld held;
    if (!directory_template(paths.directory) || ::mkdtemp(paths.directory) == nullptr) return false;
    std::strcpy(paths.image, paths.directory);
    std::strcat(paths.image, "/");
    std::strcat(paths.image, IMAGE_FILE_NAME);
    fd_ = ::open(paths.image, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    exists_ = true;
    arm_cleanup();
    if (fd_ < 0) {
        remove();
        return false;
    }
    return true;
}

const char* TempImage::path() const { return cleanup_paths().image; }

bool TempImage::close_descriptor() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

void TempImage::remove() {
    close_descriptor();
    if (!exists_) return;
    const CleanupSignalsHeld held;
    CleanupPaths& paths = cleanup_paths();
    ::unlink(paths.image);
    ::rmdir(paths.directory);
    disarm_cleanup();
    exists_ = false;
}

}  // namespace vrax
