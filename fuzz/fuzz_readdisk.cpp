// Disk images through the extractor, into a scratch directory that is
// emptied after every input. The input is padded with zeros to whole blocks
// (four at least), and the checksum of every block whose type says it has
// one is made right, so that mutations get past the checksum checks; gzip
// and DMS input is left as it is. Each image is extracted as by default, then
// with -k, -m and a few blocks named damaged (rescue with zeros, sidecars),
// then listed with -k. Whatever
// names the disk holds, nothing may be written beside the target, and the
// listing writes nothing at all.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "readdisk/load.h"

using namespace readdisk;

namespace {

std::string scratch;
std::string target;

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void fix_checksums(std::vector<std::uint8_t>& image) {
    for (std::size_t at = 2 * BLOCK_SIZE; at + BLOCK_SIZE <= image.size(); at += BLOCK_SIZE) {
        std::uint8_t* b = &image[at];
        const std::uint32_t type = get32(b);
        if (type != T_HEADER && type != T_DATA && type != T_LIST) continue;
        put32(b + 4 * at::CHECKSUM, 0);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < BLOCK_SIZE; i += 4) sum += get32(b + i);
        put32(b + 4 * at::CHECKSUM, 0u - sum);
    }
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// Removes `name` in `parent` and everything below it, through descriptors:
// trees nest deeper than a path can name.
void remove_tree(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            for (const auto& n : names) remove_tree(::dirfd(dir), n.c_str());
            ::closedir(dir);
        } else {
            ::close(fd);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parent, name, 0);
    }
}

bool is_empty_directory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    ::closedir(dir);
    return empty;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vrax_fuzz_readdiskXXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = dir;
    target = dir + "/out";
    std::atexit([] { ::nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image(data, data + size);
    std::size_t blocks = (size + BLOCK_SIZE - 1) / BLOCK_SIZE;
    if (blocks < 4) blocks = 4;
    image.resize(blocks * BLOCK_SIZE);
    if (!is_gzip(data, size) && !is_dms(data, size)) fix_checksums(image);

    Options rescue;
    rescue.keep = true;
    rescue.sidecars = true;
    const auto middle = static_cast<std::uint32_t>(blocks / 2);
    rescue.damaged = {{5, 9}, {middle + 3, middle + 3}};
    Options listing;
    listing.list = true;
    listing.keep = true;
    for (const Options& options : {Options{}, rescue, listing}) {
        extract_image(image, target, options);
        if (options.list && ::access(target.c_str(), F_OK) == 0) std::abort();
        remove_tree(AT_FDCWD, target.c_str());
        // Whatever the names on the disk, nothing may land beside the target.
        if (!is_empty_directory(scratch)) std::abort();
    }
    return 0;
}
