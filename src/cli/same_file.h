#pragma once
#include <sys/stat.h>

namespace vrax {

// True when `name` exists and is the file that `file` describes (same device
// and inode), through any link: writing to it would destroy that file.
inline bool names_file(const char* name, const struct stat& file) {
    struct stat named {};
    return ::stat(name, &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

}  // namespace vrax
