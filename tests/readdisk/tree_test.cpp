/*
 * Extracts disks built by AdfWriter into temporary directories and compares the result with the
 * expected tree. The parameterized test runs the full sample over several disk types and sizes;
 * the others use one disk each for target creation, timestamps, longer dumps and a repeated run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

struct Kind {
    int dos_type;
    std::uint32_t blocks;
};

class EveryKind : public ::testing::TestWithParam<Kind> {};

TEST_P(EveryKind, EveryFileComesOutWithItsBytesAndPlace) {
    auto s = sample_disk(GetParam().dos_type, GetParam().blocks);
    // Checks the sample itself: with fewer extension blocks, a pass would say nothing about
    // following one to the next.
    ASSERT_GE(s.disk.extension_blocks(s.big).size(), 2u);
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_TRUE(outcome.notices.empty());
    EXPECT_EQ(tree_of(tmp.path()), s.tree);
}

INSTANTIATE_TEST_SUITE_P(Readdisk, EveryKind,
                         ::testing::Values(Kind{0, 1760}, Kind{1, 1760}, Kind{2, 1760},
                                           Kind{3, 1760}, Kind{4, 1760}, Kind{5, 1760},
                                           Kind{0, 3520}, Kind{1, 3520}),
                         [](const auto& info) {
                             // Gives names such as DOS0_1760blocks; type and size are both needed,
                             // since types 0 and 1 occur with two sizes.
                             return "DOS" + std::to_string(info.param.dos_type) + "_" +
                                    std::to_string(info.param.blocks) + "blocks";
                         });

TEST(Readdisk, CreatesMissingTargetWithParents) {
    auto s = sample_disk();
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "a/b/out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(tree_of(tmp / "a/b/out"), s.tree);
}

TEST(Readdisk, SetsModificationTimesFromTheHeaders) {
    auto s = sample_disk();
    // The fields are patched before image() is taken, so the extracted image carries them.
    s.disk.set(s.deep, at::DAYS, 2);
    s.disk.set(s.deep, at::MINS, 61);
    s.disk.set(s.deep, at::TICKS, 125);
    TempDir tmp;
    ASSERT_TRUE(extract_image(s.disk.image(), tmp.path()).ok());

    struct stat st {};
    ASSERT_EQ(::stat((tmp / "Docs/Notes/deep.txt").c_str(), &st), 0);
    // 2922 days lie between 1970 and the Amiga epoch, 1 January 1978. Two days more, 61 minutes
    // and 125 ticks at 50 a second give 252637262 seconds and a half.
    EXPECT_EQ(st.st_mtim.tv_sec, (2922 + 2) * 86400 + 61 * 60 + 2);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500'000'000);
    ASSERT_EQ(::stat((tmp / "Docs/Notes").c_str(), &st), 0);
    // Creating deep.txt changes the modification time of Notes, so this holds only if the
    // directory's time is set after its contents are written.
    EXPECT_EQ(st.st_mtim.tv_sec, (2922 + DEFAULT_DAYS) * 86400);
}

TEST(Readdisk, OpensDumpsWithExtraCylinders) {
    // 82 cylinders of a DD disk, 84 of an HD disk: the root is where the
    // floppy keeps it, not in the middle of the image.
    for (const auto& [blocks, root] : {std::pair{82u * 22, 880u}, std::pair{84u * 44, 1760u}}) {
        // The middle would be block 902 of 1804 or 1848 of 3696, while the root is put at 880 or
        // 1760.
        AdfWriter d(1, blocks, root);
        d.add_file(d.add_dir(d.root(), "dir"), "file", bytes_of("on a longer dump"));
        TempDir tmp;
        const auto outcome = extract_image(d.image(), tmp.path());
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        EXPECT_EQ(outcome.status(), 0);
        EXPECT_EQ(tree_of(tmp.path()), (std::map<std::string, std::string>{
                                           {"dir", "<dir>"}, {"dir/file", "on a longer dump"}}));
    }
}

TEST(Readdisk, ExtractsAgainOverItsOwnOutput) {
    auto s = sample_disk();
    TempDir tmp;
    ASSERT_TRUE(extract_image(s.disk.image(), tmp.path()).ok());
    // The second run finds each file and directory already in place and must end with the same
    // tree.
    const auto outcome = extract_image(s.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(tree_of(tmp.path()), s.tree);
}

}  // namespace
}  // namespace readdisk::test
