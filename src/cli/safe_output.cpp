#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signal_cleanup.h"

namespace vrax {

namespace {

// Records `path` as what a signal removes; false when it does not fit the
// handler's static storage (the file is then not created at all).
bool arm_output_cleanup(const std::string& path) {
    if (path.size() >= CLEANUP_PATH_SIZE) return false;
    std::memcpy(cleanup_paths().output, path.c_str(), path.size() + 1);
    arm_output_removal();
    return true;
}

// The folder part of `path` with its slash ("" for a bare name) and the rest.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool SafeOutput::open(const char* name) {
    target_ = name;
    struct stat st {};
    if (::stat(name, &st) != 0) {
        if (errno != ENOENT) return false;
        // None existed: the name itself, created exclusively.
        const CleanupSignalsHeld held;
        if (!arm_output_cleanup(target_)) return errno = ENAMETOOLONG, false;
        fd_ = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            kind_ = Kind::CREATED;
            written_ = target_;
            return true;
        }
        disarm_output_removal();
        if (errno != EEXIST) return false;
        // Made meanwhile by someone else: taken as a file that exists.
        if (::stat(name, &st) != 0) return false;
    }
    // A file that may not be written stays refused, as it always was.
    if (S_ISREG(st.st_mode) && ::access(name, W_OK) == 0) {
        // Beside the file the name leads to, through any symbolic link.
        if (char* real = ::realpath(name, nullptr); real != nullptr) {
            target_ = real;
            std::free(real);
        }
        const std::string base = target_.substr(folder_of(target_).size());
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, ".vrax-%ld-%u", static_cast<long>(::getpid()), attempt);
            written_ = folder_of(target_) + "." + base + suffix;
            const CleanupSignalsHeld held;
            if (!arm_output_cleanup(written_)) break;
            fd_ = ::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                // The mode of the file it replaces.
                ::fchmod(fd_, st.st_mode & 07777);
                kind_ = Kind::REPLACEMENT;
                return true;
            }
            disarm_output_removal();
            if (errno != EEXIST) break;
        }
        // A folder that takes no new file: the file itself, as it always was.
        target_ = name;
    }
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    kind_ = Kind::DIRECT;
    written_ = target_;
    return true;
}

bool SafeOutput::finish(bool succeeded) {
    if (kind_ == Kind::NONE) return true;
    const CleanupSignalsHeld held;
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    succeeded = succeeded && ok;
    if (kind_ == Kind::REPLACEMENT) {
        if (succeeded && ::rename(written_.c_str(), target_.c_str()) != 0) ok = succeeded = false;
        if (!succeeded) ::unlink(written_.c_str());
    }
    disarm_output_removal();
    kind_ = Kind::NONE;
    return ok;
}

}  // namespace vrax
