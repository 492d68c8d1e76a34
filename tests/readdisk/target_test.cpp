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

struct Planted {
    const char* name;
    std::function<void(const TempDir&)> plant;  // into tmp/out, with tmp/outside beside it
    const char* message;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class PlantedInTarget : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedInTarget, IsRefusedAndNothingLandsOutside) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "out");
    std::filesystem::create_directories(tmp / "outside");
    write_text(tmp / "outside/victim", "keep");
    GetParam().plant(tmp);
    const auto outside = tree_of(tmp / "outside");

    const auto outcome = extract_image(sample_disk().disk.image(), tmp / "out");
    EXPECT_EQ(outcome.error, GetParam().message);
    EXPECT_EQ(tree_of(tmp / "outside"), outside);
}

const Planted planted[] = {
    {"SymlinkToADirectory",
     [](const TempDir& t) {
         ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "out/Docs").c_str()), 0);
     },
     "Docs is a symbolic link in the target; not following it"},
    {"SymlinkToAFile",
     [](const TempDir& t) {
         ASSERT_EQ(::symlink((t / "outside/victim").c_str(), (t / "out/readme.txt").c_str()), 0);
     },
     "readme.txt is a symbolic link in the target; not following it"},
    {"DanglingSymlink",
     [](const TempDir& t) {
         ASSERT_EQ(::symlink((t / "outside/new").c_str(), (t / "out/readme.txt").c_str()), 0);
     },
     "readme.txt is a symbolic link in the target; not following it"},
    {"SymlinkDeeperDown",
     [](const TempDir& t) {
         std::filesystem::create_directories(t / "out/Docs");
         ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "out/Docs/Notes").c_str()), 0);
     },
     "Docs/Notes is a symbolic link in the target; not following it"},
    {"FileWhereADirectoryGoes", [](const TempDir& t) { write_text(t / "out/Docs", "x"); },
     "Docs exists in the target and is not a directory"},
    {"DirectoryWhereAFileGoes",
     [](const TempDir& t) { std::filesystem::create_directories(t / "out/readme.txt"); },
     "readme.txt exists in the target and is not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Readdisk, PlantedInTarget, ::testing::ValuesIn(planted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Readdisk, ReplacesAnExistingFileWithoutWritingThroughItsHardLinks) {
    auto s = sample_disk();
    TempDir tmp;
    std::filesystem::create_directories(tmp / "out");
    write_text(tmp / "victim", "keep");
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
    const mode_t old = ::umask(027);
    const auto outcome = extract_image(d.image(), tmp / "out");
    ::umask(old);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "out/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat((tmp / "out/dir/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace readdisk::test
