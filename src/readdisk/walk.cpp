#include "readdisk/walk.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <unordered_map>

#include "readdisk/claims.h"
#include "readdisk/entry_text.h"
#include "readdisk/file_data.h"
#include "readdisk/names.h"
#include "readdisk/output.h"

// Entries are found by following every hash chain, never by hashing a name,
// so the international modes (which only change the hash) need nothing here,
// and the directory caches of DOS\4 and DOS\5 are left unread.

namespace readdisk {
namespace {

using std::to_string;

constexpr const char* SIDECAR = ".uaem";
// The longest path a symbolic link holds on the host.
constexpr std::size_t MAX_HOST_LINK = PATH_MAX - 1;
constexpr int ROOT = 0;

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// The host names taken in one directory, ISO-8859-1: as they are, and case-folded.
struct DirNames {
    std::set<std::string> exact, folded;
};

class Walker {
public:
    Walker(const Image& image, const Options& options, int target_fd, Report& report)
        : image_(image),
          options_(options),
          target_fd_(options.list ? -1 : target_fd),
          report_(report),
          claims_(image.blocks()),
          damaged_(options.damaged, image.blocks()),
          zero_fill_left_(std::uint64_t{image.blocks()} * BLOCK_SIZE) {}

    void run() {
        claims_.claim(image_.root());
        if (damaged_.contains(image_.root()))
            lose("the root block " + to_string(image_.root()) +
                 " is marked damaged: entries it lists may be missing");
        entries_.push_back(Entry{image_.root(), -1, ST_ROOT, image_.block(image_.root()).name(),
                                 "", true, 0});
        walk(ROOT, target_fd_, 0);
        make_links();
    }

private:
    struct Entry {
        std::uint32_t block;
        int parent;
        std::int32_t type;
        std::string disk_name;  // as stored, for resolving soft links
        std::string host_name;  // UTF-8, unique in its directory
        bool present;           // written (or, when listing, would be)
        std::size_t line;       // a link's line in the listing
    };

    bool writing() const { return target_fd_ >= 0; }
    bool sidecars() const { return options_.sidecars && writing(); }

    std::vector<std::string> names_of(int entry) const {
        std::vector<std::string> names;
        for (int e = entry; e != ROOT; e = entries_[e].parent) names.push_back(entries_[e].host_name);
        std::reverse(names.begin(), names.end());
        return names;
    }
    std::string path_of(int entry) const {
        std::string path;
        for (const auto& name : names_of(entry)) path = join(path, name);
        return path;
    }
    std::string shown(int entry) const { return printable(path_of(entry)); }
    std::string describe(int dir) const {
        return dir == ROOT ? "the root directory" : "directory " + shown(dir);
    }

    void notice(std::string text) { report_.notices.push_back(std::move(text)); }
    void lose(std::string text) {
        report_.lost = true;
        notice(std::move(text));
    }
    std::uint32_t chain_lost(int dir, const std::string& why) {
        lose("skipping the rest of a hash chain of " + describe(dir) + ": " + why);
        return 0;
    }

    void walk(int dir, int dir_fd, int depth) {
        DirNames names;
        const Block d = image_.block(entries_[dir].block);
        for (std::size_t slot = 0; slot < TABLE_SIZE; ++slot) {
            bool after_damage = false;
            for (std::uint32_t b = d.u32(at::TABLE + slot); b != 0;)
                b = visit(b, dir, dir_fd, names, depth, after_damage);
        }
    }

    // Takes in the entry whose header is `b`; returns the next block of its
    // hash chain, 0 where the chain ends or cannot be followed.
    std::uint32_t visit(std::uint32_t b, int dir, int dir_fd, DirNames& names, int depth,
                        bool& after_damage) {
        const std::string where = "entry block " + to_string(b);
        // A chain link read from a damaged header is followed only to an
        // entry of this directory.
        if (after_damage && b < image_.blocks() && b >= 2 &&
            image_.block(b).u32(at::PARENT) != entries_[dir].block)
            return chain_lost(dir, where + ", reached from a damaged header, is not in it");
        if (const std::string why = claims_.claim(b); !why.empty()) return chain_lost(dir, why);
        const Block e = image_.block(b);
        if (e.s32(at::TYPE) != T_HEADER)
            return chain_lost(dir, where + " has type " + to_string(e.s32(at::TYPE)) + ", not 2");
        if (e.u32(at::HEADER_KEY) != b)
            return chain_lost(dir, where + " carries the wrong block number");
        const std::uint32_t next = e.u32(at::HASH_CHAIN);
        const std::string base = respell(e.name());
        const std::int32_t type = e.s32(at::SEC_TYPE);
        const auto skip = [&](const std::string& why) {
            skipped_.insert(b);
            lose("skipping " + printable(join(path_of(dir), utf8_of(base))) + ": " + why);
            return next;
        };
        const bool header_marked = damaged_.contains(b);
        const bool header_ok = e.checksum_ok() && !header_marked;
        after_damage = !header_ok;
        if (e.name_length() > MAX_NAME)
            return skip("header block " + to_string(b) + " has a name of " +
                        to_string(e.name_length()) + " bytes, over 30");
        const std::string bad_sum = "header block " + to_string(b) +
                                    (header_marked ? " is marked damaged" : " has a bad checksum");
        if (!header_ok && !(options_.keep && type == ST_FILE)) return skip(bad_sum);

        if (type == ST_FILE) {
            FileData data = read_file(image_, b, claims_, damaged_, options_.keep);
            if (!header_ok) data.damage = bad_sum;
            if (!data.damage.empty() && (!options_.keep || data.unreadable))
                return skip(data.damage);
            const std::uint64_t zeros = std::uint64_t{data.lost_blocks} * BLOCK_SIZE;
            if (zeros > zero_fill_left_)
                return skip(data.damage + "; its zero-filled blocks would pass the size of the disk");
            zero_fill_left_ -= zeros;
            const int f = add(b, dir, type, e, base, names);
            if (!data.damage.empty())
                lose("keeping " + shown(f) + " with " + to_string(data.lost_blocks) + " of " +
                     to_string(data.blocks) + " data blocks zero-filled: " + data.damage);
            list(f, e, to_string(e.u32(at::BYTE_SIZE)), "");
            if (writing()) {
                write_file(dir_fd, entries_[f].host_name, data.bytes, e.date(), shown(f));
                write_sidecar(dir_fd, f, e);
            }
        } else if (type == ST_USERDIR) {
            if (depth + 1 > MAX_DEPTH)
                return skip("it is nested deeper than " + to_string(MAX_DEPTH) + " levels");
            const int sub = add(b, dir, type, e, base, names);
            list(sub, e, "dir", "");
            if (writing()) {
                Fd fd = make_directory(dir_fd, entries_[sub].host_name, shown(sub));
                walk(sub, fd.get(), depth + 1);
                set_mtime(fd.get(), e.date(), shown(sub));
                write_sidecar(dir_fd, sub, e);
            } else {
                walk(sub, -1, depth + 1);
            }
        } else if (type == ST_LINKFILE || type == ST_LINKDIR || type == ST_SOFTLINK) {
            const int link = add(b, dir, type, e, base, names);
            entries_[link].present = false;
            if (options_.list) {
                entries_[link].line = report_.listing.size();
                report_.listing.emplace_back();
            }
            links_.push_back(link);
        } else {
            return skip("header block " + to_string(b) + " has unknown secondary type " +
                        to_string(type));
        }
        return next;
    }

    // Records an entry that is written (or listed), under a host name no
    // earlier entry of the directory has, case aside.
    int add(std::uint32_t b, int dir, std::int32_t type, const Block& e, const std::string& base,
            DirNames& names) {
        const auto taken = [&](const std::string& n) {
            const bool international = image_.international();
            return names.folded.count(fold_case(n, international)) != 0 ||
                   (sidecars() && names.folded.count(fold_case(n + SIDECAR, international)) != 0);
        };
        std::string name = base;
        for (int n = 1; taken(name); ++n) name = base + "~" + to_string(n);
        for (const std::string& used : {name, name + SIDECAR}) {
            names.exact.insert(used);
            names.folded.insert(fold_case(used, image_.international()));
            if (!sidecars()) break;
        }
        const int index = static_cast<int>(entries_.size());
        entries_.push_back(Entry{b, dir, type, e.name(), utf8_of(name), true, 0});
        by_block_.emplace(b, index);
        children_.emplace(std::make_pair(dir, fold_case(e.name(), image_.international())), index);
        if (name != base) {
            const char* why = ": an earlier entry has the same name but for case";
            if (names.exact.count(base) != 0)
                why = ": an earlier entry has that name on the host";
            else if (sidecars() && names.folded.count(fold_case(base + SIDECAR,
                                                               image_.international())) != 0)
                why = ": an earlier entry has the name of its .uaem file";
            notice(printable(join(path_of(dir), utf8_of(base))) + " comes out as " + shown(index) +
                   why);
        }
        return index;
    }

    void list(int entry, const Block& e, const std::string& size, const std::string& target) {
        if (!options_.list) return;
        std::string line = flags_text(e.u32(at::PROTECT)) + " ";
        if (size.size() < 8) line.append(8 - size.size(), ' ');
        line += size + " " + date_text(e) + " " + shown(entry);
        if (entries_[entry].type == ST_USERDIR) line += "/";
        if (!target.empty()) line += " -> " + target;
        if (!e.comment().empty()) line += " : " + printable(utf8_of(e.comment()));
        if (is_link(entries_[entry].type))
            report_.listing[entries_[entry].line] = std::move(line);
        else
            report_.listing.push_back(std::move(line));
    }

    static bool is_link(std::int32_t type) {
        return type == ST_LINKFILE || type == ST_LINKDIR || type == ST_SOFTLINK;
    }

    void write_sidecar(int dir_fd, int entry, const Block& e) {
        if (!sidecars()) return;
        const std::string text = sidecar_text(e);
        write_file(dir_fd, entries_[entry].host_name + SIDECAR,
                   std::vector<std::uint8_t>(text.begin(), text.end()), e.date(),
                   shown(entry) + SIDECAR);
    }

    // The entry a hard link's header points at, through further hard links;
    // -1 when it is none of the entries taken in. Each entry is resolved once:
    // a chain of n links that point at links costs n steps in all.
    int real_entry(int link) const {
        if (real_.size() < entries_.size()) real_.resize(entries_.size(), UNRESOLVED);
        std::vector<int> chain;
        int e = link;
        int found = -1;
        for (;;) {
            if (real_[e] != UNRESOLVED) {
                found = real_[e] == RESOLVING ? -1 : real_[e];  // a loop of links is none
                break;
            }
            if (!is_link(entries_[e].type)) {
                found = e;
                break;
            }
            chain.push_back(e);
            real_[e] = RESOLVING;
            if (entries_[e].type == ST_SOFTLINK) break;
            const auto it = by_block_.find(image_.block(entries_[e].block).u32(at::REAL_ENTRY));
            if (it == by_block_.end()) break;
            e = it->second;
        }
        for (const int c : chain) real_[c] = found;
        return found;
    }

    // The entry an Amiga path names, seen from the directory `dir`; -1 with
    // `why` when it names none of this disk's.
    int resolve(int dir, const std::string& path, std::string& why) const {
        const bool international = image_.international();
        if (path.empty()) {
            why = "which is empty";
            return -1;
        }
        std::string rest = path;
        int at = dir;
        if (const auto colon = path.find(':'); colon != std::string::npos) {
            const std::string volume = path.substr(0, colon);
            if (!volume.empty() && fold_case(volume, international) !=
                                       fold_case(entries_[ROOT].disk_name, international)) {
                why = "which is on another volume";
                return -1;
            }
            at = ROOT;
            rest = path.substr(colon + 1);
        }
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = rest.find('/', start);
            const std::string part = rest.substr(start, slash - start);
            const bool last = slash == std::string::npos;
            if (part.empty()) {
                if (last) break;  // a trailing '/', or nothing at all
                if (at == ROOT) {
                    why = "which leads above the root of the disk";
                    return -1;
                }
                at = entries_[at].parent;
            } else {
                if (entries_[at].type == ST_LINKDIR) at = real_entry(at);
                const auto it =
                    at < 0 ? children_.end() : children_.find({at, fold_case(part, international)});
                if (it == children_.end()) {
                    why = "which names no entry of the disk";
                    return -1;
                }
                at = it->second;
            }
            if (last) break;
            start = slash + 1;
        }
        return entries_[at].type == ST_LINKDIR ? real_entry(at) : at;
    }

    // The path from the directory `from` to `to`, both inside the target.
    std::string relative(int from, int to) const {
        const auto a = names_of(from), b = names_of(to);
        std::size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
        std::string path;
        for (std::size_t i = common; i < a.size(); ++i) path = join(path, "..");
        for (std::size_t i = common; i < b.size(); ++i) path = join(path, b[i]);
        return path.empty() ? "." : path;
    }

    // Links come last, hard ones first, so that nothing is ever written
    // through one. A soft link to a soft link is made after its target.
    void make_links() {
        std::vector<int> order;
        for (const int l : links_)
            if (entries_[l].type != ST_SOFTLINK) order.push_back(l);
        std::map<int, int> soft_target;  // link -> entry, -1 when it resolves to none
        std::map<int, std::string> soft_why;
        for (const int first : links_) {
            if (entries_[first].type != ST_SOFTLINK || soft_target.count(first) != 0) continue;
            std::vector<int> chain;
            for (int l = first; l >= 0 && entries_[l].type == ST_SOFTLINK &&
                                soft_target.count(l) == 0;) {
                chain.push_back(l);
                std::string why;
                l = resolve(entries_[l].parent, image_.block(entries_[l].block).softlink_path(),
                            why);
                soft_target[chain.back()] = l;
                soft_why[chain.back()] = why;
            }
            order.insert(order.end(), chain.rbegin(), chain.rend());
        }

        std::set<int> touched;
        for (const int l : order) {
            const Block e = image_.block(entries_[l].block);
            std::string target;
            if (entries_[l].type == ST_SOFTLINK) {
                target = printable(utf8_of(e.softlink_path()));
                soft_link(l, e, soft_target[l], soft_why[l]);
            } else {
                const int real = real_entry(l);
                target = real < 0 ? "block " + to_string(e.u32(at::REAL_ENTRY)) : shown(real);
                hard_link(l, real, e);
            }
            list(l, e, entries_[l].type == ST_SOFTLINK ? "soft" : "link", target);
            if (entries_[l].present && writing()) {
                touched.insert(entries_[l].parent);
                if (sidecars()) {
                    const Fd dir = open_directory(target_fd_, names_of(entries_[l].parent),
                                                  shown(entries_[l].parent));
                    write_sidecar(dir.get(), l, e);
                }
            }
        }
        // Linking changed the times of these directories.
        for (const int d : touched) {
            if (d == ROOT) continue;
            const Fd parent = open_directory(target_fd_, names_of(entries_[d].parent), shown(d));
            set_mtime_at(parent.get(), entries_[d].host_name,
                         image_.block(entries_[d].block).date(), shown(d));
        }
    }

    void hard_link(int l, int real, const Block& e) {
        const std::uint32_t real_block = e.u32(at::REAL_ENTRY);
        if (real < 0 && skipped_.count(real_block) != 0) {
            notice("skipping " + shown(l) + ": it links to block " + to_string(real_block) +
                   ", an entry that is not extracted");
            return;
        }
        if (real < 0) {
            lose("skipping " + shown(l) + ": it links to block " +
                 to_string(e.u32(at::REAL_ENTRY)) + ", which holds no entry of the disk");
            return;
        }
        if (entries_[real].type != ST_FILE) {
            notice("skipping " + shown(l) + ": it is a hard link to the directory " + shown(real));
            return;
        }
        if (!entries_[real].present) {
            notice("skipping " + shown(l) + ": it links to " + shown(real) +
                   ", which is not extracted");
            return;
        }
        entries_[l].present = true;
        if (!writing()) return;
        const Fd from = open_directory(target_fd_, names_of(entries_[real].parent),
                                       shown(entries_[real].parent));
        const Fd to = open_directory(target_fd_, names_of(entries_[l].parent),
                                     shown(entries_[l].parent));
        if (link_file(from.get(), entries_[real].host_name, to.get(), entries_[l].host_name,
                      shown(l)))
            return;
        const Block file = image_.block(entries_[real].block);
        write_file(to.get(), entries_[l].host_name,
                   read_back(from.get(), entries_[real].host_name, file.u32(at::BYTE_SIZE),
                             shown(real)),
                   file.date(), shown(l));
    }

    void soft_link(int l, const Block& e, int target, std::string why) {
        const std::string path = e.softlink_path();
        if (target >= 0 && !entries_[target].present) why = "which is not extracted";
        if (!why.empty()) {
            notice("skipping " + shown(l) + ": it links to " + printable(utf8_of(path)) + ", " +
                   why);
            return;
        }
        // Host names are up to twice as long as the disk's, and directories
        // nest deeper than a link's path can reach on the host.
        const std::string host_path = relative(entries_[l].parent, target);
        if (host_path.size() > MAX_HOST_LINK) {
            lose("skipping " + shown(l) + ": the path to its target is " +
                 to_string(host_path.size()) + " bytes long on the host, over " +
                 to_string(MAX_HOST_LINK));
            return;
        }
        entries_[l].present = true;
        if (!writing()) return;
        const Fd dir = open_directory(target_fd_, names_of(entries_[l].parent),
                                      shown(entries_[l].parent));
        make_symlink(dir.get(), entries_[l].host_name, host_path, shown(l));
    }

    const Image& image_;
    const Options& options_;
    const int target_fd_;
    Report& report_;
    BlockClaims claims_;
    const DamagedBlocks damaged_;
    // What -k may still write as zeros. Files claim their data blocks only
    // once, so what is read stays within the image; zeros are claimed by
    // nothing, and without this bound a small image of damaged files could
    // fill the host's disk.
    std::uint64_t zero_fill_left_;
    std::vector<Entry> entries_;  // entry 0 is the root
    std::vector<int> links_;
    std::unordered_map<std::uint32_t, int> by_block_;
    std::set<std::uint32_t> skipped_;  // headers of entries skipped as damaged
    static constexpr int UNRESOLVED = -2, RESOLVING = -3;
    mutable std::vector<int> real_;  // real_entry() of each entry, once known
    std::map<std::pair<int, std::string>, int> children_;  // by case-folded disk name
};

}  // namespace

void walk_disk(const Image& image, const Options& options, int target_fd, Report& report) {
    Walker(image, options, target_fd, report).run();
}

}  // namespace readdisk
