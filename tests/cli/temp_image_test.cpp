// The temporary image of z and x as someone else sharing the temporary
// folder, or a signal, meets it: a directory of its own, written through its
// descriptor, removed however the run ends.
#include "cli/tool_test_env.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

class TempImageTest : public ToolTestEnv {
protected:
    void SetUp() override {
        image = concat({sample_bytes(4096, 1), sample_bytes(5000, 2)});
        header = make_archive_header({});
        tracks = concat({stored_track(0, Bytes(image.begin(), image.begin() + 4096)),
                         stored_track(1, Bytes(image.begin() + 4096, image.end()))});
        write_file(cwd / "GAME.dms", concat({header, tracks}));
    }

    // The first regular file anywhere in the temporary folder, or empty.
    std::string file_in_temp() {
        for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
            if (entry.is_regular_file()) return entry.path().string();
        return {};
    }

    Bytes image, header, tracks;
};

TEST_F(TempImageTest, ToolGetsTheImageInADirectoryOfItsOwn) {
    // What the tool finds around the image while it runs.
    write_file(cwd / "expected", image);
    install_tool("readdisk",
                 "dir=$(dirname \"$1\")\n"
                 "{ stat -c '%a %F' \"$dir\" \"$1\"; ls -a \"$dir\"\n"
                 "  cmp -s \"$1\" expected && echo same; echo \"$1\"; } > '" +
                     log + "'\n");
    const auto r = vrax({"x", "GAME"});
    EXPECT_EQ(r.err, "The files were correctly extracted from GAME.dms\n\n");
    EXPECT_EQ(r.status, 0);
    const auto seen = lines_of(log);
    ASSERT_EQ(seen.size(), 7u) << read_text(log);
    const fs::path name = seen[6];
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6),
              (std::vector<std::string>{"700 directory", "600 regular file", ".", "..", name.filename().string(),
                                        "same"}));
    EXPECT_EQ(name.parent_path().parent_path(), tmp.path());
    expect_no_temp_left();
}

// Started with standard descriptors closed, vrax must not let a file it
// creates take their numbers: what it prints there (the -v marks) would land
// in the image.
TEST_F(TempImageTest, ClosedStandardDescriptorsAreNotReusedForFiles) {
    install_recorder("readdisk");
    struct Case {
        const char* closing;
        std::vector<std::string> args;
        std::string image_file;
    };
    const Case cases[] = {
        {"2>&-", {"-v", "x", "GAME"}, copy},
        {"0<&- 2>&-", {"-v", "x", "GAME"}, copy},
        {"0<&- 2>&-", {"-v", "u", "GAME", "+out.adf"}, cwd / "out.adf"},
        {"0<&- 1>&- 2>&-", {"-v", "u", "GAME", "+out.adf"}, cwd / "out.adf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.closing) + " " + c.args[1]);
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" " + std::string(c.closing), VRAX_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_program("/bin/sh", args, tool_options());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(c.image_file), image);
        fs::remove(c.image_file);
        expect_no_temp_left();
    }
}

TEST_F(TempImageTest, ANameSwappedForALinkWhileWaitingForInputIsNotFollowed) {
    // Whoever can write where the image is named puts a link to someone's
    // file in its place while vrax waits for the archive.
    write_text(cwd / "victim", "someone's file");
    install_recorder("readdisk");
    LiveRun run({"x", "stdin"}, tool_options());
    std::string name;
    ASSERT_TRUE(wait_until([&] { return !(name = file_in_temp()).empty(); }));
    fs::remove(name);
    fs::create_symlink(cwd / "victim", name);
    run.write_input(concat({header, tracks}));
    const auto end = run.wait();
    EXPECT_EQ(end.exit_status, 0) << end.err;
    EXPECT_TRUE(read_text(cwd / "victim") == "someone's file") << "the image was written into the linked file";
    expect_no_temp_left();
}

// Signals ------------------------------------------------------------------------

enum class When { WAITING_FOR_INPUT, TOOL_RUNNING };

struct SignalCase {
    const char* what;
    std::vector<std::string> args;
    When when;
    int signal;
    bool to_group;  // the whole process group, as the terminal sends Ctrl-C
};

class Interrupted : public TempImageTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupted, RemovesTheImageAndEndsByTheSignal) {
    const auto& c = GetParam();
    const std::string started = records / "started";
    for (const char* tool : {"gzip", "readdisk"}) install_tool(tool, "touch '" + started + "'\nexec sleep 60\n");
    LiveRun run(c.args, tool_options());
    if (c.when == When::WAITING_FOR_INPUT) {
        ASSERT_TRUE(wait_until([&] { return !file_in_temp().empty(); }));
    } else {
        run.write_input(concat({header, tracks}));
        run.close_input();
        ASSERT_TRUE(wait_until([&] { return fs::exists(started); }));
    }
    if (c.to_group)
        run.signal_group(c.signal);
    else
        run.signal_process(c.signal);
    const auto end = run.wait();
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err, "");
    expect_no_temp_left();
}

INSTANTIATE_TEST_SUITE_P(
    Run, Interrupted,
    ::testing::Values(SignalCase{"x_waiting_sigint", {"x", "stdin"}, When::WAITING_FOR_INPUT, SIGINT, false},
                      SignalCase{"x_waiting_sigterm", {"x", "stdin"}, When::WAITING_FOR_INPUT, SIGTERM, false},
                      SignalCase{"x_waiting_sighup", {"x", "stdin"}, When::WAITING_FOR_INPUT, SIGHUP, false},
                      SignalCase{"z_waiting_sigint", {"z", "stdin", "+out.adz"}, When::WAITING_FOR_INPUT, SIGINT,
                                 false},
                      SignalCase{"x_tool_ctrl_c", {"x", "stdin"}, When::TOOL_RUNNING, SIGINT, true},
                      SignalCase{"x_tool_sigterm_to_vrax", {"x", "stdin"}, When::TOOL_RUNNING, SIGTERM, false},
                      SignalCase{"z_tool_ctrl_c", {"z", "stdin", "+stdout"}, When::TOOL_RUNNING, SIGINT, true},
                      SignalCase{"z_tool_hangup", {"z", "stdin", "+out.adz"}, When::TOOL_RUNNING, SIGHUP, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A signal sent to vrax alone (kill PID, not the terminal's Ctrl-C to the
// whole group) ends the tool it is waiting for as well, instead of leaving it
// to write on by itself.
TEST_F(TempImageTest, ASignalToVraxAloneReachesTheTool) {
    struct Case {
        std::vector<std::string> args;
        int signal;
    };
    const Case cases[] = {{{"x", "stdin"}, SIGTERM}, {{"x", "stdin"}, SIGHUP}, {{"x", "stdin"}, SIGINT},
                          {{"z", "stdin", "+out.adz"}, SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.signal));
        const std::string started = records / "started", ended = records / "ended";
        fs::remove(started);
        fs::remove(ended);
        for (const char* tool : {"gzip", "readdisk"})
            install_tool(tool, "trap 'echo $? > \"" + ended + "\"; exit 1' HUP INT TERM\ntouch '" + started +
                                   "'\nsleep 60 &\nwait\n");
        LiveRun run(c.args, tool_options());
        run.write_input(concat({header, tracks}));
        run.close_input();
        ASSERT_TRUE(wait_until([&] { return fs::exists(started); }));
        run.signal_process(c.signal);
        EXPECT_TRUE(wait_until([&] { return fs::exists(ended); })) << "the tool goes on without vrax";
        const auto end = run.wait();
        EXPECT_EQ(end.signal, c.signal);
        expect_no_temp_left();
    }
}

TEST_F(TempImageTest, AnIgnoredSignalStaysIgnored) {
    // Started with SIGHUP ignored (as by nohup), vrax is not ended by one.
    install_tool("readdisk", "kill -HUP $PPID\n");
    const auto r = run_program("/bin/sh", {"-c", "trap '' HUP; exec \"$0\" x GAME", VRAX_BINARY}, tool_options());
    EXPECT_EQ(r.err, "The files were correctly extracted from GAME.dms\n\n");
    EXPECT_EQ(r.status, 0);
    expect_no_temp_left();
}

// An interrupted u removes the image it was writing: the one it created
// under the output name, or the new one beside an earlier image, which
// stays as it was.
TEST_F(TempImageTest, AnInterruptedUnpackingLeavesNoNewImageAndAnEarlierOneAlone) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        const fs::path part = cwd.path() / "part.adf";
        fs::remove(part);
        if (earlier) write_text(part.string(), "an earlier image\n");
        LiveRun run({"u", "stdin", "+part.adf"}, tool_options());
        run.write_input(concat({header, tracks}));
        // The tracks are written; the run waits for more input.
        ASSERT_TRUE(wait_until([&] {
            for (const auto& entry : fs::directory_iterator(cwd.path()))
                if (entry.path().filename().string().starts_with(earlier ? ".part.adf." : "part.adf") &&
                    entry.file_size() > 0)
                    return true;
            return false;
        }));
        run.signal_process(SIGINT);
        const auto end = run.wait();
        EXPECT_EQ(end.signal, SIGINT);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(cwd.path())) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        const std::vector<std::string> expected =
            earlier ? std::vector<std::string>{"GAME.dms", "part.adf"} : std::vector<std::string>{"GAME.dms"};
        EXPECT_EQ(left, expected);
        if (earlier) {
            EXPECT_EQ(read_text(part.string()), "an earlier image\n");
        }
    }
}

}  // namespace
}  // namespace vrax::test
