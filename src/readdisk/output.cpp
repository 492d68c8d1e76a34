/*
 * Creates directories, files and links in the target, working from open directory descriptors and
 * single names so that symbolic links below the target are not followed. open_target() gives the
 * first descriptor, and make_directory() or open_directory() lead further down. Files and links
 * first clear their name, then create it anew. A name taken by something that must stay throws
 * InTheWay, while failed system calls throw DiskError.
 */
#include "readdisk/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "readdisk/error.h"

namespace readdisk {
namespace {

// The error number is a parameter so that a caller can save errno before it makes further calls.
[[noreturn]] void fail(const std::string& what, const std::string& shown, int error) {
    throw DiskError(what + " " + shown + ": " + std::strerror(error));
}

[[noreturn]] void refuse_link() {
    throw InTheWay("a symbolic link of that name is in the target; not following it");
}

}  // namespace

// Closes the descriptor held so far. Without the self-check, assigning an Fd to itself would close
// it and lose it.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Fd::~Fd() { close(); }

// fd_ is cleared even when closing fails, so the destructor cannot close a number that may by then
// belong to another file. With nothing open the result is 0.
int Fd::close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
}

// The target's own path may pass through symbolic links; O_NOFOLLOW applies only to what is opened
// below it.
Fd open_target(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw DiskError("cannot create directory " + path + ": " + ec.message());
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open directory", path, errno);
    return Fd(fd);
}

// O_NOFOLLOW guards only the last part of a path, so `name` must be a single name without '/'. A
// directory already there is used as it is.
Fd make_directory(int parent, const std::string& name, const std::string& shown) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        fail("cannot create directory", shown, errno);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    // Saved because fstatat() may overwrite errno. The look at the name only explains why opening
    // failed.
    const int error = errno;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) refuse_link();
        if (!S_ISDIR(st.st_mode))
            throw InTheWay("something that is not a directory has that name in the target");
    }
    fail("cannot open directory", shown, error);
}

namespace {

// Makes room for a new file or link `name`: an existing regular file is
// unlinked (hard links to it elsewhere keep their bytes), an existing symbolic
// link too when `replace_symlink` (it is removed, never followed); anything
// else is refused.
void clear_the_name(int parent, const std::string& name, const std::string& shown,
                    bool replace_symlink) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) && !replace_symlink) refuse_link();
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            throw InTheWay("something that is not a regular file has that name in the target");
        // Without AT_REMOVEDIR this cannot remove a directory, even one put there since the check.
        if (::unlinkat(parent, name.c_str(), 0) != 0) fail("cannot replace", shown, errno);
    } else if (errno != ENOENT) {
        fail("cannot look at", shown, errno);
    }
}

}  // namespace

void write_file(int parent, const std::string& name, const std::vector<std::uint8_t>& bytes,
                std::timespec mtime, const std::string& shown) {
    clear_the_name(parent, name, shown, false);
    // O_EXCL also refuses a symbolic link put there since the check.
    Fd fd(
        ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail("cannot create", shown, errno);
    std::size_t done = 0;
    // write() may take less than it was given: if 60 of 100 bytes go through, the next round
    // starts at byte 60.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write", shown, errno);
        done += static_cast<std::size_t>(n);
    }
    // Set after the last write, since writing would change the time again.
    set_mtime(fd.get(), mtime, shown);
    // Closed by hand because some file systems report a failed write only now, and the destructor
    // drops the result.
    if (fd.close() != 0) fail("cannot write", shown, errno);
}

std::vector<std::uint8_t> read_back(int parent, const std::string& name, std::size_t most,
                                    const std::string& shown) {
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open", shown, errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read", shown, errno);
        if (n == 0) return bytes;
        // Tested before the chunk is added, so the buffer never holds more than `most` bytes.
        // Exactly `most` is accepted, and a shorter file is returned without complaint.
        if (bytes.size() + static_cast<std::size_t>(n) > most)
            throw DiskError(shown + " has grown in the target while being copied");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// False means that no hard link can be made here, for instance across file systems (EXDEV) or at
// the link limit (EMLINK). `name` has been cleared by then. Source and destination must not be the
// same name, or clearing would remove the source.
bool link_file(int from_parent, const std::string& from_name, int parent, const std::string& name,
               const std::string& shown) {
    clear_the_name(parent, name, shown, false);
    if (::linkat(from_parent, from_name.c_str(), parent, name.c_str(), 0) == 0) return true;
    const int error = errno;
    if (error == EPERM || error == EMLINK || error == EXDEV || error == ENOTSUP ||
        error == EOPNOTSUPP || error == ENOSYS)
        return false;
    fail("cannot link", shown, error);
}

// `target` is stored as text and need not exist.
void make_symlink(int parent, const std::string& name, const std::string& target,
                  const std::string& shown) {
    clear_the_name(parent, name, shown, true);
    if (::symlinkat(target.c_str(), parent, name.c_str()) != 0)
        fail("cannot create the symbolic link", shown, errno);
}

Fd open_directory(int root, const std::vector<std::string>& names, const std::string& shown) {
    // A duplicate, so that closing the result leaves `root` open; with no names the result is the
    // root directory itself.
    Fd dir(::dup(root));
    if (dir.get() < 0) fail("cannot open directory", shown, errno);
    for (const auto& name : names) {
        const int fd =
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail("cannot open directory", shown, errno);
        // The assignment closes the directory above, so a deep path does not pile up descriptors.
        dir = Fd(fd);
    }
    return dir;
}

void set_mtime_at(int parent, const std::string& name, std::timespec mtime,
                  const std::string& shown) {
    // UTIME_OMIT leaves the access time as it is.
    const std::timespec times[2] = {{0, UTIME_OMIT}, mtime};
    // With AT_SYMLINK_NOFOLLOW a symbolic link gets the time itself, not what it points at.
    if (::utimensat(parent, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set the time of", shown, errno);
}

void set_mtime(int fd, std::timespec mtime, const std::string& shown) {
    const std::timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::futimens(fd, times) != 0) fail("cannot set the time of", shown, errno);
}

}  // namespace readdisk
