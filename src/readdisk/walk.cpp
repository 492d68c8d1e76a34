#include "readdisk/walk.h"

#include <climits>
#include <set>
#include <string_view>

#include "readdisk/claims.h"
#include "readdisk/dir_names.h"
#include "readdisk/entries.h"
#include "readdisk/file_data.h"
#include "readdisk/links.h"
#include "readdisk/names.h"
#include "readdisk/sink.h"

// Entries are found by following every hash chain, never by hashing a name,
// so the international modes (which only change the hash) need nothing here,
// and the directory caches of DOS\4 and DOS\5 are left unread.

namespace readdisk {
namespace {

using std::to_string;

// The longest path a symbolic link holds on the host.
constexpr std::size_t MAX_HOST_LINK = PATH_MAX - 1;
constexpr int ROOT = EntryTable::ROOT;

// Where an entry stands to the chosen paths.
enum class Choice { OUT, ON_THE_WAY, IN };

bool same_path(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_case(a.substr(i, 1), false) != fold_case(b.substr(i, 1), false)) return false;
    return true;
}

// `path` lies below the directory `dir`.
bool below(std::string_view path, std::string_view dir) {
    return path.size() > dir.size() && path[dir.size()] == '/' &&
           same_path(path.substr(0, dir.size()), dir);
}

std::string chosen_form(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    return path;
}

class Walker {
public:
    Walker(const Image& image, const Options& options, EntrySink& sink, Report& report)
        : image_(image),
          options_(options),
          sink_(sink),
          report_(report),
          claims_(image.blocks()),
          damaged_(options.damaged, image.blocks()),
          entries_(image.international()),
          links_(image, entries_),
          zero_fill_left_(std::uint64_t{image.blocks()} * BLOCK_SIZE) {
        for (const auto& p : options.paths) chosen_.push_back(chosen_form(p));
        matched_.assign(chosen_.size(), false);
    }

    void run() {
        claims_.claim(image_.root());
        if (damaged_.contains(image_.root()))
            lose("the root block " + to_string(image_.root()) +
                 " is marked damaged: entries it lists may be missing");
        entries_.add(Entry{image_.root(), -1, ST_ROOT, image_.block(image_.root()).name(), "",
                           true});
        choices_.push_back(chosen_.empty() ? Choice::IN : Choice::ON_THE_WAY);
        walk(ROOT, 0);
        make_links();
        sink_.finish(entries_);
        for (std::size_t i = 0; i < chosen_.size(); ++i)
            if (!matched_[i]) lose(printable(chosen_[i]) + ": no such entry on the disk");
    }

private:
    void notice(const std::string& text) {
        if (quiet_ > 0) return;
        if (report_.notice) report_.notice(text);
    }
    void lose(const std::string& text) {
        if (quiet_ > 0) return;
        report_.lost = true;
        notice(text);
    }

    // Where the entry of host path `path` in `dir` stands to the chosen paths.
    Choice choice(int dir, const std::string& path) {
        if (choices_[dir] == Choice::IN) return Choice::IN;
        if (choices_[dir] == Choice::OUT) return Choice::OUT;
        Choice c = Choice::OUT;
        for (std::size_t i = 0; i < chosen_.size(); ++i) {
            if (same_path(path, chosen_[i])) {
                matched_[i] = true;
                c = Choice::IN;
            } else if (c == Choice::OUT && below(chosen_[i], path)) {
                c = Choice::ON_THE_WAY;
            }
        }
        return c;
    }
    // Entries outside the chosen paths are walked (their blocks claimed, as
    // always) but neither handed to the sink nor reported.
    struct Quiet {
        Walker& w;
        bool on;
        Quiet(Walker& walker, bool quiet) : w(walker), on(quiet) { w.quiet_ += on; }
        ~Quiet() { w.quiet_ -= on; }
    };
    std::uint32_t chain_lost(int dir, const std::string& why) {
        lose("skipping the rest of a hash chain of " + entries_.describe(dir) + ": " + why);
        return 0;
    }

    void walk(int dir, int depth) {
        const Quiet quiet(*this, choices_[dir] == Choice::OUT);
        DirNames names(image_.international(), options_.sidecars && sink_.on_host());
        const Block d = image_.block(entries_[dir].block);
        for (std::size_t slot = 0; slot < TABLE_SIZE; ++slot) {
            bool after_damage = false;
            for (std::uint32_t b = d.u32(at::TABLE + slot); b != 0;)
                b = visit(b, dir, names, depth, after_damage);
        }
    }

    // Takes in the entry whose header is `b`; returns the next block of its
    // hash chain, 0 where the chain ends or cannot be followed.
    std::uint32_t visit(std::uint32_t b, int dir, DirNames& names, int depth, bool& after_damage) {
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
            const Quiet quiet(*this, choices_[dir] == Choice::OUT ||
                                         (choices_[dir] == Choice::ON_THE_WAY &&
                                          choice(dir, join(entries_.path_of(dir), utf8_of(base))) ==
                                              Choice::OUT));
            lose("skipping " + entries_.shown_in(dir, utf8_of(base)) + ": " + why);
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
            const Quiet quiet(*this, choices_[f] != Choice::IN);
            if (choices_[f] != Choice::IN) {
                entries_[f].present = false;
                return next;
            }
            if (!data.damage.empty())
                lose("keeping " + entries_.shown(f) + " with " + to_string(data.lost_blocks) +
                     " of " + to_string(data.blocks) + " data blocks zero-filled: " + data.damage);
            if (!out(f, [&] { sink_.file(entries_, f, e, data.bytes); })) skipped_.insert(b);
        } else if (type == ST_USERDIR) {
            if (depth + 1 > MAX_DEPTH)
                return skip("it is nested deeper than " + to_string(MAX_DEPTH) + " levels");
            const int sub = add(b, dir, type, e, base, names);
            if (choices_[sub] == Choice::OUT) {
                entries_[sub].present = false;
                walk(sub, depth + 1);
                return next;
            }
            if (!out(sub, [&] { sink_.enter_directory(entries_, sub, e); })) {
                skipped_.insert(b);
                return next;
            }
            walk(sub, depth + 1);
            sink_.leave_directory(entries_, sub, e);
        } else if (is_link_type(type)) {
            const int link = add(b, dir, type, e, base, names);
            entries_[link].present = false;
            link_entries_.push_back(link);
        } else {
            return skip("header block " + to_string(b) + " has unknown secondary type " +
                        to_string(type));
        }
        return next;
    }

    // Hands an entry to the sink; false, with a notice, when something in the
    // target stands in its place.
    template <class Step>
    bool out(int entry, Step step) {
        try {
            step();
            return true;
        } catch (const InTheWay& e) {
            entries_[entry].present = false;
            lose("skipping " + entries_.shown(entry) + ": " + e.what());
            return false;
        }
    }

    // Records an entry that is written (or listed), under a host name no
    // earlier entry of the directory has, case aside.
    int add(std::uint32_t b, int dir, std::int32_t type, const Block& e, const std::string& base,
            DirNames& names) {
        std::string why;
        const std::string name = names.take(base, why);
        const int index = entries_.add(Entry{b, dir, type, e.name(), utf8_of(name), true});
        choices_.push_back(choices_[dir] == Choice::ON_THE_WAY
                               ? choice(dir, entries_.path_of(index))
                               : choices_[dir]);
        const Quiet quiet(*this, choices_[index] == Choice::OUT);
        if (!why.empty())
            notice(entries_.shown_in(dir, utf8_of(base)) + " comes out as " +
                   entries_.shown(index) + ": " + why);
        return index;
    }

    void make_links() {
        for (const auto& step : links_.order(link_entries_)) {
            const int l = step.link;
            if (choices_[l] != Choice::IN) continue;
            const Block e = image_.block(entries_[l].block);
            if (entries_[l].type == ST_SOFTLINK) {
                const std::string target = printable(utf8_of(e.softlink_path()));
                const std::string host_path = soft_link(l, e, step.target, step.why);
                out(l, [&] { sink_.soft_link(entries_, l, e, host_path, entries_[l].present, target); });
            } else {
                const int real = links_.real_entry(l);
                const std::string target =
                    real < 0 ? "block " + to_string(e.u32(at::REAL_ENTRY)) : entries_.shown(real);
                hard_link(l, real, e);
                out(l, [&] { sink_.hard_link(entries_, l, e, real, entries_[l].present, target); });
            }
        }
    }

    // Whether the hard link `l` can be made; notices why not.
    void hard_link(int l, int real, const Block& e) {
        const std::uint32_t real_block = e.u32(at::REAL_ENTRY);
        const std::string shown = entries_.shown(l);
        if (real < 0 && skipped_.count(real_block) != 0) {
            notice("skipping " + shown + ": it links to block " + to_string(real_block) +
                   ", an entry that is not extracted");
        } else if (real < 0) {
            lose("skipping " + shown + ": it links to block " + to_string(real_block) +
                 ", which holds no entry of the disk");
        } else if (entries_[real].type != ST_FILE) {
            notice("skipping " + shown + ": it is a hard link to the directory " +
                   entries_.shown(real));
        } else if (!entries_[real].present) {
            notice("skipping " + shown + ": it links to " + entries_.shown(real) +
                   ", which is not extracted");
        } else {
            entries_[l].present = true;
        }
    }

    // The host path of the soft link `l` when it can be made (marking it
    // present); notices why not.
    std::string soft_link(int l, const Block& e, int target, std::string why) {
        const std::string path = e.softlink_path();
        if (target >= 0 && !entries_[target].present) why = "which is not extracted";
        if (!why.empty()) {
            notice("skipping " + entries_.shown(l) + ": it links to " + printable(utf8_of(path)) +
                   ", " + why);
            return {};
        }
        // Host names are up to twice as long as the disk's, and directories
        // nest deeper than a link's path can reach on the host.
        const std::string host_path = entries_.relative(entries_[l].parent, target);
        if (host_path.size() > MAX_HOST_LINK) {
            lose("skipping " + entries_.shown(l) + ": the path to its target is " +
                 to_string(host_path.size()) + " bytes long on the host, over " +
                 to_string(MAX_HOST_LINK));
            return {};
        }
        entries_[l].present = true;
        return host_path;
    }

    const Image& image_;
    const Options& options_;
    EntrySink& sink_;
    Report& report_;
    BlockClaims claims_;
    const DamagedBlocks damaged_;
    EntryTable entries_;
    LinkResolver links_;
    // What -k may still write as zeros. Files claim their data blocks only
    // once, so what is read stays within the image; zeros are claimed by
    // nothing, and without this bound a small image of damaged files could
    // fill the host's disk.
    std::uint64_t zero_fill_left_;
    std::vector<int> link_entries_;
    std::set<std::uint32_t> skipped_;  // headers of entries skipped as damaged or in the way
    std::vector<std::string> chosen_;  // Options::paths, without leading or trailing '/'
    std::vector<bool> matched_;        // which of them an entry had
    std::vector<Choice> choices_;      // of each entry
    int quiet_ = 0;                    // notices are dropped while above 0
};

}  // namespace

void walk_disk(const Image& image, const Options& options, EntrySink& sink, Report& report) {
    Walker(image, options, sink, report).run();
}

}  // namespace readdisk
