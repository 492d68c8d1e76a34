// The built program end to end: arguments, exit status, what it prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "readdisk/image.h"
#include "file_tree.h"
#include "sample_disk.h"

namespace readdisk::test {
namespace {

// Runs the program in `cwd`.
vrax::test::RunOutput run_readdisk(const std::vector<std::string>& args, const std::string& cwd) {
    vrax::test::RunOptions options;
    options.cwd = cwd;
    return vrax::test::run_program(READDISK_BINARY, args, options);
}

class Program : public ::testing::Test {
protected:
    std::string write_image(const Bytes& image) {
        const std::string path = scratch / "disk.adf";
        vrax::test::write_file(path, image);
        return path;
    }
    TempDir scratch, work;
};

TEST_F(Program, ExtractsIntoAMissingDirectoryQuietly) {
    auto s = sample_disk(0);
    const auto run = run_readdisk({write_image(s.disk.image()), work / "new"}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree_of(work / "new"), s.tree);
}

TEST_F(Program, DefaultsToTheCurrentDirectory) {
    auto s = sample_disk();
    const auto run = run_readdisk({write_image(s.disk.image())}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(work.path()), s.tree);
}

TEST_F(Program, ReportsSkippedLinksAndSucceeds) {
    AdfWriter d;
    d.add_file(d.root(), "file", bytes_of("bytes"));
    d.add_link(d.root(), "soft\x1b", ST_SOFTLINK);
    const auto run = run_readdisk({write_image(d.image()), "."}, work.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "readdisk: skipping link soft\\x1b\n");
    EXPECT_EQ(tree_of(work.path()), (std::map<std::string, std::string>{{"file", "bytes"}}));
}

TEST_F(Program, FailsWithItsReasonOnStandardError) {
    auto s = sample_disk();
    s.disk.set(s.deep, at::HASH_CHAIN, s.deep);
    Bytes not_dos = s.disk.image();
    not_dos[0] = 'X';
    const std::pair<std::string, std::string> cases[] = {
        {write_image(s.disk.image()), "readdisk: directory Docs/Notes: hash chain: block " +
                                          std::to_string(s.deep) +
                                          " is reached twice (a loop or a cross-link)\n"},
        {scratch / "missing.adf",
         "readdisk: cannot open " + (scratch / "missing.adf") + ": No such file or directory\n"},
    };
    for (const auto& [image, message] : cases) {
        const auto run = run_readdisk({image, work / "out"}, work.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
    }
    const auto run = run_readdisk({write_image(not_dos), work / "out2"}, work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "readdisk: not an AmigaDOS disk: no DOS signature in the boot block\n");
    EXPECT_FALSE(std::filesystem::exists(work / "out2"));
}

TEST_F(Program, UsageErrorsExitWith2) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
        const auto run = run_readdisk(args, work.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: readdisk IMAGE [DIR]\n");
    }
}

}  // namespace
}  // namespace readdisk::test
