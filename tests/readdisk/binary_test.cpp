// The built program end to end: arguments, exit status, what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "readdisk/image.h"
#include "sample_disk.h"
#include "temp_dir.h"

extern char** environ;

namespace readdisk::test {
namespace {

struct Run {
    int status = -1;
    std::string out, err;
};

// Runs the program in `cwd` with its output in files under `scratch`.
Run run_readdisk(const std::vector<std::string>& args, const std::string& cwd,
                 const TempDir& scratch) {
    std::vector<std::string> argv_strings{READDISK_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = scratch / "stdout", err = scratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Run run;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = file_bytes(out);
    run.err = file_bytes(err);
    return run;
}

class Program : public ::testing::Test {
protected:
    std::string write_image(const Bytes& image) {
        const std::string path = scratch / "disk.adf";
        put_file(path, text(image));
        return path;
    }
    TempDir scratch, work;
};

TEST_F(Program, ExtractsIntoAMissingDirectoryQuietly) {
    auto s = sample_disk(0);
    const auto run =
        run_readdisk({write_image(s.disk.image()), work / "new"}, work.path(), scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree_of(work / "new"), s.tree);
}

TEST_F(Program, DefaultsToTheCurrentDirectory) {
    auto s = sample_disk();
    const auto run = run_readdisk({write_image(s.disk.image())}, work.path(), scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(work.path()), s.tree);
}

TEST_F(Program, ReportsSkippedLinksAndSucceeds) {
    AdfWriter d;
    d.add_file(d.root(), "file", bytes("bytes"));
    d.add_link(d.root(), "soft\x1b", ST_SOFTLINK);
    const auto run = run_readdisk({write_image(d.image()), "."}, work.path(), scratch);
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
        const auto run = run_readdisk({image, work / "out"}, work.path(), scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
    }
    const auto run = run_readdisk({write_image(not_dos), work / "out2"}, work.path(), scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "readdisk: not an AmigaDOS disk: no DOS signature in the boot block\n");
    EXPECT_FALSE(std::filesystem::exists(work / "out2"));
}

TEST_F(Program, UsageErrorsExitWith2) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
        const auto run = run_readdisk(args, work.path(), scratch);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: readdisk IMAGE [DIR]\n");
    }
}

}  // namespace
}  // namespace readdisk::test
