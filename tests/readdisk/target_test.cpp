// What the target directory already holds never sends a write outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "readdisk/extract.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

// One case: `plant` runs before extraction, and `skipped` and `reason` together make up the only
// notice expected.
struct Planted {
    const char* name;
    std::function<void(const TempDir&)> plant;  // into tmp/out, with tmp/outside beside it
    const char* skipped;                        // the entry that cannot go where it belongs
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

using Tree = std::map<std::string, std::string>;

// Drops `path` and what lies below it. The added slash spares siblings: "Docs" takes "Docs/Notes"
// along but would leave "Docs2".
Tree without(Tree tree, const std::string& path) {
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first == path || it->first.rfind(path + "/", 0) == 0 ? tree.erase(it)
                                                                      : std::next(it);
    return tree;
}

class PlantedInTarget : public ::testing::TestWithParam<Planted> {};

// What stands in the target where an entry goes is left alone: that entry is
// skipped and named, and everything else is still extracted.
TEST_P(PlantedInTarget, IsLeftAloneAndOnlyThatEntryIsSkipped) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "out");
    std::filesystem::create_directories(tmp / "outside");
    write_text(tmp / "outside/victim", "keep");
    GetParam().plant(tmp);
    // Both snapshots must come after planting and before extraction, as they are the "before" side
    // of the checks below.
    const auto outside = tree_of(tmp / "outside");
    const auto planted = tree_of(tmp / "out");

    auto s = sample_disk();
    const auto outcome = extract_image(s.disk.image(), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    // Comparing the whole vector also proves that a skipped directory gives one notice, not
    // another for each entry inside it.
    EXPECT_EQ(outcome.notices, std::vector<std::string>{std::string("skipping ") +
                                                        GetParam().skipped + ": " +
                                                        GetParam().reason});
    EXPECT_EQ(tree_of(tmp / "outside"), outside);
    const std::string skipped = GetParam().skipped;
    // The path is removed from both sides because the target holds the planted thing there and
    // `s.tree` the disk's entry; the rest must match exactly.
    EXPECT_EQ(without(tree_of(tmp / "out"), skipped), without(s.tree, skipped));
    EXPECT_EQ(tree_of(tmp / "out")[skipped], Tree(planted)[skipped]);
}

const char* const LINK = "a symbolic link of that name is in the target; not following it";

const Planted planted[] = {
    {"SymlinkToADirectory",
     [](const TempDir& t) {
         // A failing ASSERT here leaves only the lambda, so the test body still runs on.
         ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "out/Docs").c_str()), 0);
     },
     "Docs", LINK},
    {"SymlinkToAFile",
     [](const TempDir& t) {
         ASSERT_EQ(::symlink((t / "outside/victim").c_str(), (t / "out/readme.txt").c_str()), 0);
     },
     "readme.txt", LINK},
    {"DanglingSymlink",
     [](const TempDir& t) {
         // Nothing exists at outside/new, so creating a file through the link would add an entry
         // that the snapshot of `outside` lacks.
         ASSERT_EQ(::symlink((t / "outside/new").c_str(), (t / "out/readme.txt").c_str()), 0);
     },
     "readme.txt", LINK},
    {"SymlinkDeeperDown",
     [](const TempDir& t) {
         // Docs is a real directory here, so extraction goes into it and has to meet the link one
         // level down.
         std::filesystem::create_directories(t / "out/Docs");
         ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "out/Docs/Notes").c_str()), 0);
     },
     "Docs/Notes", LINK},
    {"FileWhereADirectoryGoes", [](const TempDir& t) { write_text(t / "out/Docs", "x"); }, "Docs",
     "something that is not a directory has that name in the target"},
    {"DirectoryWhereAFileGoes",
     [](const TempDir& t) { std::filesystem::create_directories(t / "out/readme.txt"); },
     "readme.txt", "something that is not a regular file has that name in the target"},
    {"FifoWhereAFileGoes",
     [](const TempDir& t) { ASSERT_EQ(::mkfifo((t / "out/big").c_str(), 0600), 0); }, "big",
     "something that is not a regular file has that name in the target"},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Readdisk, PlantedInTarget, ::testing::ValuesIn(planted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Readdisk, ReplacesAnExistingFileWithoutWritingThroughItsHardLinks) {
    auto s = sample_disk();
    TempDir tmp;
    std::filesystem::create_directories(tmp / "out");
    write_text(tmp / "victim", "keep");
    // Both names now share one inode. Truncating and rewriting readme.txt in place would change
    // `victim` too, so it keeps "keep" only if the name gets a new file.
    ASSERT_EQ(::link((tmp / "victim").c_str(), (tmp / "out/readme.txt").c_str()), 0);

    const auto outcome = extract_image(s.disk.image(), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(read_text(tmp / "victim"), "keep");
    EXPECT_EQ(tree_of(tmp / "out"), s.tree);
}

TEST(Readdisk, NewEntriesFollowTheUmask) {
    AdfWriter d;
    d.add_file(d.add_dir(d.root(), "dir"), "file", bytes_of("x"));
    TempDir tmp;
    // A mask of 027 turns 0777 into 0750 and 0666 into 0640. It holds for the whole process, so it
    // is put back before the first ASSERT can leave the test.
    const mode_t old = ::umask(027);
    const auto outcome = extract_image(d.image(), tmp / "out");
    ::umask(old);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "out/dir").c_str(), &st), 0);
    // 07777 keeps the permission, set-id and sticky bits and drops the file type that st_mode also
    // carries.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat((tmp / "out/dir/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace readdisk::test
