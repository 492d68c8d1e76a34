/*
 * Writes the entries that the walk hands over into the target directory. Entering a directory
 * pushes it on open_ and leaving pops it, so these calls must nest, and files go into the top one.
 * Links do not use that stack: they reach their directories through directory() and its cache,
 * keyed by entry index. As new links change the times of the directories around them, touched_
 * remembers those, and finish() must come last to put the dates back.
 */
#include "readdisk/extractor.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "readdisk/dir_names.h"
#include "readdisk/entry_text.h"

namespace readdisk {
namespace {

// Directories nest at most MAX_DEPTH deep, so the cache holds at most this
// and one path's worth of descriptors.
constexpr std::size_t MAX_CACHED = 256;

}  // namespace

Extractor::Extractor(const Image& image, int target_fd, bool sidecars)
    : image_(image), target_fd_(target_fd), sidecars_(sidecars) {}

void Extractor::file(const EntryTable& t, int entry, const Block& header,
                     const std::vector<std::uint8_t>& bytes) {
    write_file(current(), t[entry].host_name, bytes, header.date(), t.shown(entry));
    write_sidecar(current(), t, entry, header);
}

void Extractor::enter_directory(const EntryTable& t, int entry, const Block&) {
    // Made inside the directory that is current until the push; from then on the new one is
    // current.
    open_.push_back(make_directory(current(), t[entry].host_name, t.shown(entry)));
}

void Extractor::leave_directory(const EntryTable& t, int entry, const Block& header) {
    // The date is set only now because every entry created inside would change it again. The pop
    // comes before the sidecar, which belongs beside the directory, not in it.
    set_mtime(current(), header.date(), t.shown(entry));
    open_.pop_back();
    write_sidecar(current(), t, entry, header);
}

void Extractor::write_sidecar(int dir_fd, const EntryTable& t, int entry, const Block& header) {
    if (!sidecars_) return;
    const std::string text = sidecar_text(header);
    write_file(dir_fd, t[entry].host_name + SIDECAR,
               std::vector<std::uint8_t>(text.begin(), text.end()), header.date(),
               t.shown(entry) + SIDECAR);
}

// Call it before directory(), not between: callers hold plain descriptor numbers that clearing the
// cache would invalidate.
void Extractor::trim() {
    if (cached_.size() > MAX_CACHED) cached_.clear();
}

// Climbs to the target or the nearest cached parent, then opens downwards: with a cached, a/b/c
// opens b, then c.
int Extractor::directory(const EntryTable& t, int dir) {
    if (dir == EntryTable::ROOT) return target_fd_;
    if (const auto it = cached_.find(dir); it != cached_.end()) return it->second.get();
    const int parent = directory(t, t[dir].parent);
    // O_NOFOLLOW makes a symbolic link standing at this name an error instead of a way out of the
    // target.
    Fd fd(::openat(parent, t[dir].host_name.c_str(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        throw DiskError("cannot open directory " + t.shown(dir) + ": " + std::strerror(errno));
    return cached_.emplace(dir, std::move(fd)).first->second.get();
}

void Extractor::hard_link(const EntryTable& t, int link, const Block& header, int real, bool made,
                          const std::string&) {
    if (!made) return;
    trim();
    const int from = directory(t, t[real].parent);
    const int to = directory(t, t[link].parent);
    // Noted before linking, so the date is also restored if making the link fails and the walk
    // goes on.
    touched_.insert(t[link].parent);
    if (!link_file(from, t[real].host_name, to, t[link].host_name, t.shown(link))) {
        // When link_file returns false, the link becomes a copy of the file already extracted,
        // with that file's size and date; the sidecar still uses the link's own header.
        const Block file = image_.block(t[real].block);
        write_file(to, t[link].host_name,
                   read_back(from, t[real].host_name, file.u32(at::BYTE_SIZE), t.shown(real)),
                   file.date(), t.shown(link));
    }
    write_sidecar(to, t, link, header);
}

void Extractor::soft_link(const EntryTable& t, int link, const Block& header,
                          const std::string& host_path, bool made, const std::string&) {
    if (!made) return;
    trim();
    const int dir = directory(t, t[link].parent);
    touched_.insert(t[link].parent);
    make_symlink(dir, t[link].host_name, host_path, t.shown(link));
    write_sidecar(dir, t, link, header);
}

void Extractor::finish(const EntryTable& t) {
    // Linking changed the times of these directories.
    for (const int d : touched_) {
        if (d == EntryTable::ROOT) continue;
        trim();
        // Setting a directory's time does not change its parent's, so the order of this loop does
        // not matter.
        set_mtime_at(directory(t, t[d].parent), t[d].host_name, image_.block(t[d].block).date(),
                     t.shown(d));
    }
}

}  // namespace readdisk
