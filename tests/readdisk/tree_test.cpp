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
    ASSERT_GE(s.disk.extension_blocks(s.big).size(), 2u);
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_TRUE(outcome.notices.empty());
    EXPECT_EQ(tree_of(tmp.path()), s.tree);
}

INSTANTIATE_TEST_SUITE_P(Readdisk, EveryKind,
                         ::testing::Values(Kind{0, 1760}, Kind{1, 1760}, Kind{2, 1760},
                                           Kind{3, 1760}, Kind{4, 1760}, Kind{5, 1760},
                                           Kind{0, 3520}, Kind{1, 3520}),
                         [](const auto& info) {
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
    s.disk.set(s.deep, at::DAYS, 2);
    s.disk.set(s.deep, at::MINS, 61);
    s.disk.set(s.deep, at::TICKS, 125);
    TempDir tmp;
    ASSERT_TRUE(extract_image(s.disk.image(), tmp.path()).ok());

    struct stat st {};
    ASSERT_EQ(::stat((tmp / "Docs/Notes/deep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, (2922 + 2) * 86400 + 61 * 60 + 2);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500'000'000);
    ASSERT_EQ(::stat((tmp / "Docs/Notes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, (2922 + DEFAULT_DAYS) * 86400);
}

TEST(Readdisk, ReportsAndSkipsLinks) {
    auto s = sample_disk();
    s.disk.add_link(s.docs, "soft", ST_SOFTLINK);
    s.disk.add_link(s.disk.root(), "hardfile", ST_LINKFILE);
    s.disk.add_link(s.disk.root(), "harddir", ST_LINKDIR);
    TempDir tmp;
    auto outcome = extract_image(s.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    std::sort(outcome.notices.begin(), outcome.notices.end());
    EXPECT_EQ(outcome.notices,
              (std::vector<std::string>{"skipping link Docs/soft", "skipping link harddir",
                                        "skipping link hardfile"}));
    EXPECT_EQ(tree_of(tmp.path()), s.tree);
}

TEST(Readdisk, ExtractsAgainOverItsOwnOutput) {
    auto s = sample_disk();
    TempDir tmp;
    ASSERT_TRUE(extract_image(s.disk.image(), tmp.path()).ok());
    const auto outcome = extract_image(s.disk.image(), tmp.path());
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(tree_of(tmp.path()), s.tree);
}

}  // namespace
}  // namespace readdisk::test
