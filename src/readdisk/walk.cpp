#include "readdisk/walk.h"

#include <set>

#include "readdisk/claims.h"
#include "readdisk/error.h"
#include "readdisk/file_data.h"
#include "readdisk/output.h"
#include "readdisk/safe_name.h"

// Entries are found by following every hash chain, never by hashing a name,
// so the international modes (which only change the hash) need nothing here,
// and the directory caches of DOS\4 and DOS\5 are left unread.

namespace readdisk {
namespace {

using std::to_string;

std::string describe(const std::string& dir_shown) {
    return dir_shown.empty() ? "the root directory" : "directory " + dir_shown;
}

class Walker {
public:
    Walker(const Image& image, std::vector<std::string>& notices)
        : image_(image), claims_(image.blocks()), notices_(notices) {}

    void run(int target_fd) {
        claims_.claim(image_.root(), "the root block");
        walk(image_.root(), target_fd, "", 0);
    }

private:
    void walk(std::uint32_t dir_block, int dir_fd, const std::string& shown, int depth) {
        if (depth > MAX_DEPTH)
            throw DiskError(describe(shown) + " is nested deeper than " + to_string(MAX_DEPTH) +
                            " levels");
        std::set<std::string> names;
        const Block dir = image_.block(dir_block);
        for (std::size_t slot = 0; slot < TABLE_SIZE; ++slot)
            for (std::uint32_t b = dir.u32(at::TABLE + slot); b != 0;) {
                claims_.claim(b, describe(shown) + ": hash chain");
                b = entry(b, dir_fd, shown, names, depth);
            }
    }

    // Writes the entry whose header is `b`; returns the next block of its chain.
    std::uint32_t entry(std::uint32_t b, int dir_fd, const std::string& dir_shown,
                        std::set<std::string>& names, int depth) {
        const Block e = image_.block(b);
        const std::string where = describe(dir_shown) + ": entry block " + to_string(b);
        if (e.s32(at::TYPE) != T_HEADER)
            throw DiskError(where + " has type " + to_string(e.s32(at::TYPE)) + ", not 2");
        if (!e.checksum_ok()) throw DiskError(where + " has a bad checksum");
        if (e.u32(at::HEADER_KEY) != b) throw DiskError(where + " carries the wrong block number");
        if (e.name_length() > MAX_NAME)
            throw DiskError(where + " has a name of " + to_string(e.name_length()) +
                            " bytes, over 30");
        const std::string name = safe_name(e.name());
        const std::string shown = (dir_shown.empty() ? "" : dir_shown + "/") + printable(name);
        const std::int32_t type = e.s32(at::SEC_TYPE);

        if (type == ST_SOFTLINK || type == ST_LINKFILE || type == ST_LINKDIR) {
            notices_.push_back("skipping link " + shown);
        } else if (type == ST_FILE || type == ST_USERDIR) {
            if (!names.insert(name).second)
                throw DiskError(describe(dir_shown) + " holds two entries named " +
                                printable(name));
            if (type == ST_FILE) {
                write_file(dir_fd, name, read_file(image_, b, claims_, shown), e.date(), shown);
            } else {
                Fd sub = make_directory(dir_fd, name, shown);
                walk(b, sub.get(), shown, depth + 1);
                set_mtime(sub.get(), e.date(), shown);
            }
        } else {
            throw DiskError(where + " (" + shown + ") has unknown secondary type " +
                            to_string(type));
        }
        return e.u32(at::HASH_CHAIN);
    }

    const Image& image_;
    BlockClaims claims_;
    std::vector<std::string>& notices_;
};

}  // namespace

void extract_tree(const Image& image, int target_fd, std::vector<std::string>& notices) {
    Walker(image, notices).run(target_fd);
}

}  // namespace readdisk
