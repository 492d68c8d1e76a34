#pragma once
// Writing into the target directory. Every entry is opened relative to its
// parent's descriptor without following symbolic links, so nothing lands
// outside the target whatever it already holds. `shown` names the entry in
// messages.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace readdisk {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    // Closes now and returns what close() said (0 when there was nothing to close).
    int close();

private:
    int fd_;
};

// Opens the target, creating it and its parents when missing (mode 0777 less
// the umask). The path given by the user may go through symbolic links.
Fd open_target(const std::string& path);

// Creates the directory `name` in `parent`, or opens it when it is already a
// directory; refuses a symbolic link or anything else of that name (InTheWay).
Fd make_directory(int parent, const std::string& name, const std::string& shown);

// Writes a new file `name` in `parent` (mode 0666 less the umask). An existing
// regular file is unlinked first, so hard links to it elsewhere keep their
// bytes; a symbolic link or anything else of that name is refused (InTheWay).
void write_file(int parent, const std::string& name, const std::vector<std::uint8_t>& bytes,
                std::timespec mtime, const std::string& shown);

void set_mtime(int fd, std::timespec mtime, const std::string& shown);
// The same for the entry `name` of `parent`; a symbolic link's own time.
void set_mtime_at(int parent, const std::string& name, std::timespec mtime,
                  const std::string& shown);

// The bytes of the regular file `name` in `parent`, at most `most` of them.
std::vector<std::uint8_t> read_back(int parent, const std::string& name, std::size_t most,
                                    const std::string& shown);

// Makes `name` in `parent` a hard link to `from_name` in `from_parent`, in
// place of a regular file of that name. Returns false when the file system
// does not make hard links there (the caller copies instead).
bool link_file(int from_parent, const std::string& from_name, int parent, const std::string& name,
               const std::string& shown);

// Makes `name` in `parent` a symbolic link to `target`, in place of a
// regular file or symbolic link of that name (removed, never followed).
void make_symlink(int parent, const std::string& name, const std::string& target,
                  const std::string& shown);

// Opens the directory reached from `root` through `names`, never following a
// symbolic link.
Fd open_directory(int root, const std::vector<std::string>& names, const std::string& shown);

}  // namespace readdisk
