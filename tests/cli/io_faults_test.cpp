// Faults of the files and streams around a run: a full disk, an unreadable
// input, an unwritable destination, a reader that goes away. Each ends with
// its message and status 1, and z and x leave no temporary image behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// Twenty stored tracks: an image of 225 KB, far more than a pipe holds.
Bytes large_archive() {
    Bytes archive = make_archive_header({.highest_track = 19});
    for (std::int16_t t = 0; t < 20; ++t) archive = concat({archive, stored_track(t, sample_bytes(11264, 50u + t))});
    return archive;
}

// vrax under /bin/sh, for the redirections the runner cannot make. The
// shell prints vrax's own status on stderr as "status=N"; in "ARGS | READER"
// vrax with its status echo is the writing side of the pipe.
RunOutput run_in_shell(const std::string& command, const RunOptions& options) {
    const auto pipe = command.find(" | ");
    const std::string writer = command.substr(0, pipe);
    const std::string reader = pipe == std::string::npos ? "" : command.substr(pipe);
    return run_program("/bin/sh", {"-c", "{ \"$0\" " + writer + "; echo \"status=$?\" >&2; }" + reader, VRAX_BINARY},
                       options);
}

class IoFaults : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "A.dms", large_archive());
        options.cwd = dir.path().string();
    }
    TempDir dir;
    RunOptions options;
};

TEST_F(IoFaults, EachFaultEndsWithItsMessage) {
    write_text(dir / "plain", "a file, not a directory\n");
    struct Case {
        const char* name;
        std::string command;
        std::string err;
    };
    const Case cases[] = {
        {"image_on_full_disk", "u A.dms +/dev/full", "Error : can't write to file /dev/full  !\n\nstatus=1\n"},
        {"image_to_full_stdout", "u A.dms +stdout >/dev/full", "Error : can't write to file stdout  !\n\nstatus=1\n"},
        {"view_to_full_stdout", "f A.dms >/dev/full", "\nError : can't write to file stdout  !\nstatus=1\n"},
        {"quiet_view_to_full_stdout", "-q v A.dms >/dev/full", "status=1\n"},
        {"stdin_not_readable", "t stdin 0>>plain",
         "Error reading file stdin : unexpected end of file !\n\nstatus=1\n"},
        {"image_under_a_file", "u A.dms +plain/A.adf", "Can't open plain/A.adf for writing !\n\nstatus=1\n"},
        {"destination_missing", "-d missing/dir u A.dms", "Can't open missing/dir/A.adf for writing !\n\nstatus=1\n"},
        {"reader_goes_away", "u A.dms +stdout | head -c 100 >/dev/null",
         "Error : can't write to file stdout  !\n\nstatus=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutput r = run_in_shell(c.command, options);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.path() / "A.adf"));
    }
}

TEST_F(IoFaults, ToolCommandsLeaveNoTemporaryImage) {
#ifndef READDISK_BINARY
    GTEST_SKIP() << "readdisk is not part of this build";
#else
    const fs::path temp = dir.path() / "tmp";
    fs::create_directory(temp);
    options.env.push_back({"TMPDIR", temp.string()});
    const std::string tools = fs::path(READDISK_BINARY).parent_path().string() + ":/usr/bin:/bin";
    Bytes truncated = large_archive();
    truncated.resize(truncated.size() - 5000);
    write_file(dir / "T.dms", truncated);
    struct Case {
        const char* name;
        std::string command;
        std::string path;
        std::string err;
    };
    const Case cases[] = {
        {"gzip_reader_goes_away", "z A.dms +stdout | head -c 100 >/dev/null", tools,
         "Can't convert file A.dms : gzip failed !\n\nstatus=1\n"},
        {"gzip_output_under_a_file", "z A.dms +A.dms/x.adz", tools,
         "Can't open A.dms/x.adz for writing !\n\nstatus=1\n"},
        {"gzip_to_full_disk", "z A.dms +/dev/full", tools, "Can't convert file A.dms : gzip failed !\n\nstatus=1\n"},
        {"archive_cut_short", "x T.dms +out", tools,
         "Error reading file T.dms : unexpected end of file !\n\nstatus=1\n"},
        {"archive_not_readable", "z stdin 0>>A.dms", tools,
         "Error reading file stdin : unexpected end of file !\n\nstatus=1\n"},
        {"no_readdisk", "x A.dms +out", "/nonexistent",
         "Can't extract files from A.dms : readdisk was not found on PATH !\n\nstatus=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = options;
        o.env.push_back({"PATH", c.path});
        const RunOutput r = run_in_shell(c.command, o);
        // gzip may say in its own words what went wrong before vrax does.
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
        EXPECT_TRUE(fs::is_empty(temp)) << "a temporary image was left behind";
    }
#endif
}

}  // namespace
}  // namespace vrax::test
