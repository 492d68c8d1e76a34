// Hard and soft links, and the .uaem files of -m.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

using Tree = std::map<std::string, std::string>;

struct LinkDisk {
    AdfWriter disk;
    std::uint32_t docs = 0, a = 0;
};

// Docs/a.txt, Docs/Sub/b and links of every kind to them; the volume is "Test".
LinkDisk link_disk() {
    LinkDisk l;
    AdfWriter& d = l.disk;
    l.docs = d.add_dir(d.root(), "Docs");
    const auto sub = d.add_dir(l.docs, "Sub");
    l.a = d.add_file(l.docs, "a.txt", bytes_of("A"));
    const auto b = d.add_file(sub, "b", bytes_of("B"));
    d.add_hard_link(d.root(), "hard", l.a);
    d.add_hard_link(sub, "hard-b", b);
    d.add_hard_link(d.root(), "dirlink", l.docs);
    // Soft links hold a path as text, read from the link's own directory and without regard to
    // case: sub/B finds Sub/b. A leading colon starts at the root, a volume name before it must be
    // this disk's, and a leading slash goes up one directory, so /a.txt in Docs/Sub is Docs/a.txt.
    d.add_soft_link(l.docs, "rel", "sub/B");
    d.add_soft_link(sub, "abs", ":Docs/a.txt");
    d.add_soft_link(d.root(), "vol", "test:Docs");
    d.add_soft_link(sub, "parent", "/a.txt");
    d.add_soft_link(sub, "self", "");
    d.add_soft_link(d.root(), "chain", "Vol");
    d.add_soft_link(d.root(), "via-dirlink", "dirlink/Sub");
    d.add_soft_link(d.root(), "other", "DF0:x");
    d.add_soft_link(d.root(), "up", "/x");
    d.add_soft_link(d.root(), "missing", "Docs/nothere");
    return l;
}

// Targets are rewritten as relative host paths in the disk's spelling. chain keeps pointing at
// vol, the link it names, while via-dirlink goes straight to Docs/Sub because dirlink itself is
// not made on the host.
const Tree link_tree = {
    {"Docs", "<dir>"},
    {"Docs/Sub", "<dir>"},
    {"Docs/a.txt", "A"},
    {"Docs/Sub/b", "B"},
    {"hard", "A"},
    {"Docs/Sub/hard-b", "B"},
    {"Docs/rel", "-> Sub/b"},
    {"Docs/Sub/abs", "-> ../a.txt"},
    {"Docs/Sub/parent", "-> ../a.txt"},
    {"vol", "-> Docs"},
    {"chain", "-> vol"},
    {"via-dirlink", "-> Docs/Sub"},
};

// In sorted order, since the test sorts what it got before comparing. None of these skips counts
// as damage: the run still ends with status 0.
const std::vector<std::string> link_notices = {
    "skipping Docs/Sub/self: it links to , which is empty",
    "skipping dirlink: it is a hard link to the directory Docs",
    "skipping missing: it links to Docs/nothere, which names no entry of the disk",
    "skipping other: it links to DF0:x, which is on another volume",
    "skipping up: it links to /x, which leads above the root of the disk",
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// lstat looks at the entry itself. With stat, a symbolic link standing in for a hard link would
// show its target's inode and pass.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST(Links, HardLinksAreLinksAndSoftLinksStayInsideTheTarget) {
    auto l = link_disk();
    TempDir tmp;
    const auto outcome = extract_image(l.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_EQ(sorted(outcome.notices), link_notices);
    EXPECT_EQ(tree_of(tmp.path()), link_tree);
    // A copy would have the same bytes in tree_of; only a shared inode shows that these are hard
    // links.
    EXPECT_EQ(inode_of(tmp / "hard"), inode_of(tmp / "Docs/a.txt"));
    EXPECT_EQ(inode_of(tmp / "Docs/Sub/hard-b"), inode_of(tmp / "Docs/Sub/b"));

    // Making the links did not change the directories' times.
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "Docs/Sub").c_str(), &st), 0);
    // 2922 days lie between 1970-01-01 and 1978-01-01, where the disk's day count begins. Creating
    // an entry sets its directory's time to now, so the directory times have to be set after the
    // links are made.
    EXPECT_EQ(st.st_mtim.tv_sec, (2922 + DEFAULT_DAYS) * 86400);
}

// The second run finds the names of the first in place. link and symlink refuse a name that
// exists, so the old entry has to go first.
TEST(Links, ExtractingAgainReplacesThem) {
    auto l = link_disk();
    TempDir tmp;
    ASSERT_TRUE(extract_image(l.disk.image(), tmp.path()).ok());
    const auto outcome = extract_image(l.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(tree_of(tmp.path()), link_tree);
}

// The damaged header raises the status to 1; skipped links alone leave it at 0, as on the link
// disk. A hard link is reported by the block it holds, a soft link by its path, and neither is
// left dangling on the host.
TEST(Links, ALinkToAFileThatIsNotExtractedIsSkipped) {
    AdfWriter d;
    const auto file = d.add_file(d.root(), "file", bytes_of("bytes"));
    d.add_hard_link(d.root(), "hard", file);
    d.add_soft_link(d.root(), "soft", "file");
    d.add_link(d.root(), "nowhere", ST_LINKFILE);
    d.break_checksum(file);
    TempDir tmp;
    const auto outcome = extract_image(d.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    EXPECT_EQ(sorted(outcome.notices),
              (std::vector<std::string>{
                  "skipping file: header block " + std::to_string(file) + " has a bad checksum",
                  "skipping hard: it links to block " + std::to_string(file) +
                      ", an entry that is not extracted",
                  "skipping nowhere: it links to block 0, which holds no entry of the disk",
                  "skipping soft: it links to file, which names no entry of the disk",
              }));
    EXPECT_TRUE(tree_of(tmp.path()).empty());
}

// Each link of a chain points at the one made before it. Followed from each
// link through all the others, 16,000 of each kind took minutes; each is resolved
// once now (bench/readdisk_bench measures the growth).
TEST(Links, AChainOfHardLinksToHardLinksResolvesEveryLinkToTheFile) {
    constexpr std::uint32_t count = 32000;
    AdfWriter d(1, count + 1000);
    const auto dir = d.add_dir(d.root(), "Dir");
    const auto file = d.add_file(d.root(), "file", bytes_of("bytes"));
    std::uint32_t last = d.add_hard_link(d.root(), "l0", file);
    std::uint32_t last_dir = d.add_hard_link(d.root(), "d0", dir);
    // Starts at 1 because l0 and d0 were made above; `last` and `last_dir` carry the newest header
    // of each chain, so the chains end at l15999 and d15999.
    for (std::uint32_t i = 1; i < count / 2; ++i) {
        const std::string n = std::to_string(i);
        last = d.add_hard_link(d.root(), std::string("l").append(n), last);
        last_dir = d.add_hard_link(d.root(), std::string("d").append(n), last_dir);
        d.set(last_dir, at::SEC_TYPE, static_cast<std::uint32_t>(ST_LINKDIR));
    }
    const std::string last_name = std::string("d").append(std::to_string(count / 2 - 1));
    d.add_soft_link(d.root(), "soft", last_name + "/x");
    Options list;
    list.list = true;
    const auto outcome = extract_image(d.image(), "", list);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    std::size_t to_file = 0, to_dir = 0;
    // A line counts only if it names the end of the chain, not the link before it: 16000 for the
    // file and 16000 for Dir. The notices are one per directory link plus the soft link, 16001.
    for (const auto& line : outcome.listing) {
        to_file += line.ends_with(" -> file");
        to_dir += line.ends_with(" -> Dir");
    }
    EXPECT_EQ(to_file, count / 2);
    EXPECT_EQ(to_dir, count / 2);
    EXPECT_EQ(outcome.notices.size(), count / 2 + 1);  // the links to a directory, and the soft link
    EXPECT_EQ(outcome.notices.back(),
              "skipping soft: it links to " + last_name + "/x, which names no entry of the disk");
}

TEST(Sidecars, HoldTheFlagsDateAndCommentOfEveryEntry) {
    AdfWriter d;
    const auto dir = d.add_dir(d.root(), "S");
    d.set_comment(dir, "scripts");
    const auto script = d.add_file(dir, "Startup-Sequence", bytes_of("echo hi\n"));
    // The low four bits deny and the high four grant: 0x45 takes w and d away and adds s, which
    // prints as -s--r-e-. Likewise 0xF0 below gives hsparwed.
    d.set_protect(script, 0x40 | 0x04 | 0x01);  // s set; writing and deleting denied
    d.set_comment(script, "boot\nfile");
    d.set(script, at::MINS, 61);
    // At 50 ticks a second, 125 ticks are 2.5 seconds, so with 61 minutes the time is 01:01:02.50.
    d.set(script, at::TICKS, 125);
    // x.uaem comes first in hash order, so x moves aside for its sidecar.
    d.add_file(d.root(), "x", bytes_of("x"));
    d.add_file(d.root(), "x.uaem", bytes_of("not a sidecar"));
    // Split because a hex escape takes in every hex digit after it: unbroken, the a of ais would
    // be read as part of it.
    const auto all = d.add_file(d.root(), "fran\xe7" "ais", bytes_of("f"));
    d.set_protect(all, 0xF0);
    // The link's sidecar comes from its own header, so it shows default flags and date and not
    // those of Startup-Sequence.
    d.add_hard_link(d.root(), "hard", script);
    TempDir tmp;
    Options sidecars;
    sidecars.sidecars = true;
    const auto outcome = extract_image(d.image(), tmp.path(), sidecars);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_EQ(outcome.notices,
              std::vector<std::string>{
                  "x comes out as x~1: an earlier entry has the name of its .uaem file"});
    EXPECT_EQ(tree_of(tmp.path()),
              (Tree{
                  {"S", "<dir>"},
                  {"S.uaem", "----rwed 2021-10-22 00:00:00.00 scripts\n"},
                  {"S/Startup-Sequence", "echo hi\n"},
                  {"S/Startup-Sequence.uaem", "-s--r-e- 2021-10-22 01:01:02.50 boot_file\n"},
                  {"x~1", "x"},
                  {"x~1.uaem", "----rwed 2021-10-22 00:00:00.00 \n"},
                  {"x.uaem", "not a sidecar"},
                  {"x.uaem.uaem", "----rwed 2021-10-22 00:00:00.00 \n"},
                  {"fran\xc3\xa7" "ais", "f"},
                  {"fran\xc3\xa7" "ais.uaem", "hsparwed 2021-10-22 00:00:00.00 \n"},
                  {"hard", "echo hi\n"},
                  {"hard.uaem", "----rwed 2021-10-22 00:00:00.00 \n"},
              }));
}

}  // namespace
}  // namespace readdisk::test
