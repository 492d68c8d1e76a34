// End-to-end runs of z and x: the temporary image, the gzip and readdisk
// calls, their failures and the messages around them.
#include "cli/tool_test_env.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// Decompressed by the system's gzip; a stream with anything around it fails.
Bytes gunzip(const std::string& data) {
    // GZIP is taken out of the environment because gzip reads default options from it, and a value
    // set by the caller could change the run or add a warning to the standard error checked below.
    RunOptions o;
    o.stdin_data = data;
    o.unset_env = {"GZIP"};
    const auto r = run_program("gzip", {"-dc"}, o);
    // Trailing bytes after a valid stream make gzip warn and exit with 2, so both the status and
    // the empty standard error count. These are EXPECTs: the decoded bytes are still returned, and
    // the caller's comparison reports as well.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Bytes(r.out.begin(), r.out.end());
}

// Builds a fresh set of archives in cwd for each test, so a test may overwrite or link them
// freely. The parameterized suites below derive from it and differ in their case tables and in
// which tools they replace.
class ToolRouteTest : public ToolTestEnv {
protected:
    // The order matters: the tracks come first because both the archives and encrypted_archive are
    // made from them, and the run of u comes last because it reads GAME.dms.
    void SetUp() override {
        track0 = sample_bytes(4096, 1, true);
        track1 = sample_bytes(5000, 2);
        // The image is the plain data of tracks 0 and 1 end to end, 4096 + 5000 = 9096 bytes.
        image = concat({track0, track1});
        // Track 2 has too few bytes to belong to the image.
        archive = concat({make_archive_header({}), stored_track(0, track0, 1), stored_track(1, track1, 0),
                          stored_track(2, sample_bytes(1000, 3), 0)});
        write_file(cwd / "GAME.dms", archive);

        // Its length and seed differ from those of the main image, so a run that hands one
        // archive's data to the other's tool is noticed.
        other_image = sample_bytes(6000, 4);
        write_file(cwd / "OTHER.dms", concat({make_archive_header({}), stored_track(0, other_image, 0)}));

        write_file(cwd / "ENC.dms", encrypted_archive("pw"));

        Bytes bad = archive;
        // Flips one bit at offset 56 + 20 + 5 = 81 and leaves the rest as it was. The
        // bad_track_data case depends on this byte being track data, since it expects the data CRC
        // message. The change is made on a copy, so archive stays usable.
        bad[56 + 20 + 5] ^= 0x40;
        write_file(cwd / "BAD.dms", bad);

        // Targets for the -d and "+sub/" cases; "out" also serves as the output that can't be
        // opened because it is a directory.
        fs::create_directories(cwd.path() / "out/sub");
        // Taken once the inputs and directories exist, so a later comparison shows just what a run
        // added or removed. Files that a test itself creates are not in it and have to be added to
        // the expectation.
        initial_names = names_in(cwd.path());

        // The image that u writes is the one every route below must produce.
        const auto u = vrax({"u", "GAME", "+stdout"});
        // A fatal failure in SetUp keeps the test body from running, so a broken u is reported
        // here and not as a puzzling mismatch in z or x.
        ASSERT_EQ(u.status, 0);
        ASSERT_EQ(u.out, text_of(image));
    }

    // Encrypts the same two tracks that make up the image, so unpacking with the right password
    // must give image again. track0 and track1 have to be filled before the call.
    Bytes encrypted_archive(const std::string& password) {
        std::uint16_t key = key_of(password);
        HeaderFields h;
        h.info_flags = 0x0002;  // encrypted
        // Both tracks are given the same key variable. The elements of a braced list are evaluated
        // left to right, so track 0 is encrypted before track 1, an order that must stay if
        // encrypting changes the key.
        return concat({make_archive_header(h), encrypted_track(0, track0, key, 1), encrypted_track(1, track1, key)});
    }

    // Runs vrax with the archive on its standard input; the arguments still have to name stdin as
    // the archive.
    RunOutput vrax_stdin(const std::vector<std::string>& args, const Bytes& input) {
        RunOptions o;
        o.stdin_data = text_of(input);
        return vrax(args, o);
    }

    // A temporary name as the tools see it: absolute, in a directory of its
    // own in `dir`, and gone with that directory.
    void expect_temp_name(const std::string& name, const fs::path& dir) {
        // For a name such as /t/vrax1/f, own_dir is /t/vrax1 and its parent /t has to equal dir.
        const fs::path own_dir = fs::path(name).parent_path();
        EXPECT_TRUE(fs::path(name).is_absolute()) << name;
        EXPECT_EQ(own_dir.parent_path(), dir) << name;
        EXPECT_TRUE(own_dir.filename().string().starts_with("vrax")) << name;
        // This looks at the disk now, so call it after vrax has ended; while the tool is still
        // running the directory must exist.
        EXPECT_FALSE(fs::exists(own_dir)) << name;
    }

    // archive is the content of GAME.dms and image what it unpacks to; other_image belongs to
    // OTHER.dms. SetUp fills them, and tests compare against them without changing them.
    Bytes track0, track1, image, archive, other_image;
    std::set<std::string> initial_names;
};

// z to a file -----------------------------------------------------------------

struct ZFileCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // just letters, digits and underscores. The same goes for this field in the other case tables.
    const char* what;
    std::vector<std::string> args;
    bool from_stdin;
    // The expected output, relative to cwd.
    const char* file;
    // The whole standard error, compared exactly, with the empty line that closes each message.
    const char* err;
};

class ZToFile : public ToolRouteTest, public ::testing::WithParamInterface<ZFileCase> {};

TEST_P(ZToFile, FileHoldsGzipOfTheImage) {
    const auto& c = GetParam();
    // With from_stdin the archive's bytes are piped in; otherwise vrax has to find GAME.dms from
    // the word GAME by itself.
    const auto r = c.from_stdin ? vrax_stdin(c.args, archive) : vrax(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(gunzip(read_text(cwd / c.file)), image);
    expect_no_temp_left();
}

// The default name swaps .dms for .adz, a word ending in a slash is a directory that keeps the
// default name, and -d goes in front: out + sub/ + GAME.adz. STDIN in capitals must work like
// stdin. In existing_file_emptied, old bytes of BAD.dms left behind the new stream would make
// gunzip fail.
INSTANTIATE_TEST_SUITE_P(
    Route, ZToFile,
    ::testing::Values(
        ZFileCase{"default_name", {"z", "GAME"}, false, "GAME.adz",
                  "File GAME.dms was correctly converted to GAME.adz\n\n"},
        ZFileCase{"output_word", {"z", "GAME", "+named.gz"}, false, "named.gz",
                  "File GAME.dms was correctly converted to named.gz\n\n"},
        ZFileCase{"destination", {"-d", "out", "z", "GAME.dms"}, false, "out/GAME.adz",
                  "File GAME.dms was correctly converted to out/GAME.adz\n\n"},
        ZFileCase{"destination_and_directory_word", {"-d", "out", "z", "GAME", "+sub/"}, false,
                  "out/sub/GAME.adz", "File GAME.dms was correctly converted to out/sub/GAME.adz\n\n"},
        ZFileCase{"existing_file_emptied", {"z", "GAME", "+BAD.dms"}, false, "BAD.dms",
                  "File GAME.dms was correctly converted to BAD.dms\n\n"},
        ZFileCase{"from_stdin", {"z", "stdin"}, true, "stdin.adz",
                  "Data from stdin was correctly converted to stdin.adz\n\n"},
        ZFileCase{"from_stdin_to_destination", {"-d", "out", "z", "STDIN"}, true, "out/stdin.adz",
                  "Data from stdin was correctly converted to out/stdin.adz\n\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// z to the standard output ----------------------------------------------------

struct ZStdoutCase {
    const char* what;
    std::vector<std::string> args;
    bool from_stdin;
    // Messages are expected here even though the result goes to the standard output, because they
    // belong on the standard error.
    const char* err;
};

class ZToStdout : public ToolRouteTest, public ::testing::WithParamInterface<ZStdoutCase> {};

TEST_P(ZToStdout, StdoutIsNothingButTheGzipStream) {
    const auto& c = GetParam();
    const auto r = c.from_stdin ? vrax_stdin(c.args, archive) : vrax(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    // A message that slipped into the standard output would sit around the stream and make gunzip
    // fail.
    EXPECT_EQ(gunzip(r.out), image);
    // No file may appear in cwd, neither the default GAME.adz nor the x.adz of the case where -d
    // stdout outranks the output word.
    EXPECT_EQ(names_in(cwd.path()), initial_names);
    expect_no_temp_left();
}

// Stdout and STDOUT show that case does not matter. The two # marks go with the two tracks that
// make the image; the short third track adds none.
INSTANTIATE_TEST_SUITE_P(
    Route, ZToStdout,
    ::testing::Values(
        ZStdoutCase{"output_word", {"z", "GAME", "+stdout"}, false,
                    "File GAME.dms was correctly converted to stdout\n\n"},
        ZStdoutCase{"destination", {"-d", "stdout", "z", "GAME"}, false,
                    "File GAME.dms was correctly converted to stdout\n\n"},
        ZStdoutCase{"destination_ignores_output_word", {"-d", "Stdout", "z", "GAME", "+x.adz"}, false,
                    "File GAME.dms was correctly converted to stdout\n\n"},
        ZStdoutCase{"from_stdin", {"z", "stdin", "+STDOUT"}, true,
                    "Data from stdin was correctly converted to stdout\n\n"},
        ZStdoutCase{"verbose", {"-v", "z", "GAME", "+stdout"}, false,
                    "Unpacking file GAME.dms\n##\nRepacking unpacked data with gzip\n"
                    "File GAME.dms was correctly converted to stdout\n\n"},
        ZStdoutCase{"quiet", {"-q", "z", "GAME", "+stdout"}, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Puts a recorder in place of gzip to see the call itself. Its log and its copy grow over both
// runs, so two runs with two arguments each leave four lines.
TEST_F(ToolRouteTest, GzipGetsItsOptionWordAndTheImageAndWritesToTheOutput) {
    install_recorder("gzip", 0, "GZ", 2);
    const auto to_file = vrax({"z", "GAME", "+named.gz"});
    EXPECT_EQ(to_file.status, 0);
    // The recorder just prints GZ, so finding it in named.gz shows that vrax connects gzip's
    // standard output to the file and that gzip is not told the output's name.
    EXPECT_EQ(read_text(cwd / "named.gz"), "GZ");
    const auto to_stdout = vrax({"z", "GAME", "+stdout"});
    EXPECT_EQ(to_stdout.out, "GZ");
    EXPECT_EQ(to_stdout.status, 0);

    const auto args = lines_of(log);
    // Fatal, because the indexing below would read past the end of a shorter log.
    ASSERT_EQ(args.size(), 4u);
    // One word holds four options: -c writes to the standard output, -f forces, -q drops warnings,
    // and -n leaves name and time out of the header, so the temporary name doesn't end up in the
    // result.
    EXPECT_EQ(args[0], "-cfqn");
    expect_temp_name(args[1], tmp.path());
    EXPECT_EQ(args[2], "-cfqn");
    expect_temp_name(args[3], tmp.path());
    // Each run must have handed over the complete image, 2 * 9096 = 18192 bytes in all.
    EXPECT_EQ(read_file(copy), concat({image, image}));
}

// x: the readdisk call --------------------------------------------------------

struct XCase {
    const char* what;
    std::vector<std::string> args;
    // An empty list means that readdisk gets the temporary name and nothing else, not even an
    // empty argument.
    std::vector<std::string> after_temp;  // readdisk's arguments after the temporary name
};

class XArguments : public ToolRouteTest, public ::testing::WithParamInterface<XCase> {};

TEST_P(XArguments, ReaddiskGetsTheImageAndTheDirectory) {
    const auto& c = GetParam();
    // The recorder stands in for readdisk, so the suite doesn't need the real tool and can look at
    // its arguments.
    install_recorder("readdisk");
    const auto r = vrax(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The files were correctly extracted from GAME.dms\n\n");
    EXPECT_EQ(r.status, 0);

    auto args = lines_of(log);
    ASSERT_FALSE(args.empty());
    // The temporary name differs from run to run, so its form is checked here and it is then
    // dropped, which leaves a list that can be compared exactly.
    expect_temp_name(args[0], tmp.path());
    args.erase(args.begin());
    EXPECT_EQ(args, c.after_temp);
    // The recorder copies the image while it runs; by now the temporary file itself is gone.
    EXPECT_EQ(read_file(copy), image);
    expect_no_temp_left();
}

// Neither "-d stdout" nor an empty word after + may turn into a directory argument. With both
// given they are joined: out and dir become out/dir. In directory_like_an_option the -q after -d
// is its value, so the run still prints its message and readdisk receives -q as it stands.
INSTANTIATE_TEST_SUITE_P(
    Route, XArguments,
    ::testing::Values(XCase{"temp_alone", {"x", "GAME"}, {}},
                      XCase{"destination", {"-d", "out", "x", "GAME"}, {"out"}},
                      XCase{"destination_stdout", {"-d", "stdout", "x", "GAME"}, {}},
                      XCase{"output_word", {"x", "GAME", "+dir"}, {"dir"}},
                      XCase{"destination_and_output_word", {"-d", "out", "x", "GAME", "+dir"}, {"out/dir"}},
                      XCase{"empty_output_word", {"x", "GAME", "+"}, {}},
                      XCase{"directory_like_an_option", {"-d", "-q", "x", "GAME"}, {"-q"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Messages of successful runs -------------------------------------------------

struct MessageCase {
    const char* what;
    std::vector<std::string> args;
    bool from_stdin;
    const char* err;
};

class SuccessMessages : public ToolRouteTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SuccessMessages, AreExact) {
    const auto& c = GetParam();
    // Just readdisk is replaced; the z cases run the system's gzip. This recorder prints nothing,
    // which is why the standard output must be empty for x too.
    install_recorder("readdisk");
    const auto r = c.from_stdin ? vrax_stdin(c.args, archive) : vrax(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    expect_no_temp_left();
}

// The wording depends on the source: verbose runs say "file GAME.dms" or "data from stdin", while
// the closing line of x names either one without such a word. Quiet runs print nothing and must
// still end with 0.
INSTANTIATE_TEST_SUITE_P(
    Route, SuccessMessages,
    ::testing::Values(
        MessageCase{"verbose_z", {"-v", "z", "GAME"}, false,
                    "Unpacking file GAME.dms\n##\nRepacking unpacked data with gzip\n"
                    "File GAME.dms was correctly converted to GAME.adz\n\n"},
        MessageCase{"verbose_z_stdin", {"-v", "z", "stdin"}, true,
                    "Unpacking data from stdin\n##\nRepacking unpacked data with gzip\n"
                    "Data from stdin was correctly converted to stdin.adz\n\n"},
        MessageCase{"verbose_x", {"-v", "x", "GAME"}, false,
                    "Unpacking file GAME.dms\n##\nExtracting files from unpacked data with readdisk\n"
                    "The files were correctly extracted from GAME.dms\n\n"},
        MessageCase{"verbose_x_stdin", {"-v", "x", "stdin"}, true,
                    "Unpacking data from stdin\n##\nExtracting files from unpacked data with readdisk\n"
                    "The files were correctly extracted from stdin\n\n"},
        MessageCase{"x_stdin", {"x", "stdin"}, true, "The files were correctly extracted from stdin\n\n"},
        MessageCase{"quiet_z", {"-q", "z", "GAME"}, false, ""},
        MessageCase{"quiet_x_stdin", {"-q", "x", "stdin"}, true, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Failing tools ---------------------------------------------------------------

enum class Tools { SYSTEM, GZIP_FAILS, READDISK_FAILS, NONE };

struct ToolFailureCase {
    const char* what;
    Tools tools;
    std::vector<std::string> args;
    bool from_stdin;
    const char* err;
};

class ToolFailure : public ToolRouteTest, public ::testing::WithParamInterface<ToolFailureCase> {};

TEST_P(ToolFailure, GivesTheToolsMessageAndRemovesTheImage) {
    const auto& c = GetParam();
    RunOptions o;
    if (c.from_stdin) o.stdin_data = text_of(archive);
    if (c.tools == Tools::GZIP_FAILS) install_tool("gzip", "exit 1\n");
    // The status is 3 and not 1, so the check for 1 below shows that vrax reports its own status
    // and doesn't pass the tool's on.
    if (c.tools == Tools::READDISK_FAILS) install_recorder("readdisk", 3);
    // PATH becomes the test's tool directory alone, and this branch installs nothing there.
    if (c.tools == Tools::NONE) o.env.emplace_back("PATH", bin.path().string());
    const auto r = vrax(c.args, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    if (c.tools == Tools::READDISK_FAILS) {
        EXPECT_EQ(read_file(copy), image);
    }
    expect_no_temp_left();
}

// Messages shared by several cases. They are defined ahead of the table that uses them, and the
// test of an existing output further down uses GZIP_MISSING as well.
const char* const GZIP_FAILED = "Can't convert file GAME.dms : gzip failed !\n\n";
const char* const READDISK_FAILED = "Can't extract files from GAME.dms : readdisk failed !\n\n";
// A tool that is not there, and an output that cannot be made, are told as such.
const char* const GZIP_MISSING = "Can't convert file GAME.dms : gzip was not found on PATH !\n\n";
const char* const READDISK_MISSING = "Can't extract files from GAME.dms : readdisk was not found on PATH !\n\n";

// A tool that ran and failed and one that could not be found give different messages. The two
// spaces in "Can't open  for writing" are right: the empty output name stands between them. A
// quiet failure prints nothing, so its status of 1 is the one sign of it.
INSTANTIATE_TEST_SUITE_P(
    Route, ToolFailure,
    ::testing::Values(
        ToolFailureCase{"gzip_exits_1", Tools::GZIP_FAILS, {"z", "GAME", "+named.gz"}, false, GZIP_FAILED},
        ToolFailureCase{"gzip_missing", Tools::NONE, {"z", "GAME"}, false, GZIP_MISSING},
        ToolFailureCase{"gzip_missing_to_stdout", Tools::NONE, {"z", "GAME", "+stdout"}, false, GZIP_MISSING},
        ToolFailureCase{"output_directory_missing", Tools::SYSTEM, {"z", "GAME", "+nodir/x.adz"}, false,
                        "Can't open nodir/x.adz for writing !\n\n"},
        ToolFailureCase{"output_is_a_directory", Tools::SYSTEM, {"z", "GAME", "+out"}, false,
                        "Can't open out for writing !\n\n"},
        ToolFailureCase{"output_name_empty", Tools::SYSTEM, {"z", "GAME", "+"}, false, "Can't open  for writing !\n\n"},
        ToolFailureCase{"gzip_fails_stdin", Tools::GZIP_FAILS, {"z", "stdin"}, true,
                        "Can't convert file stdin : gzip failed !\n\n"},
        ToolFailureCase{"gzip_fails_verbose", Tools::GZIP_FAILS, {"-v", "z", "GAME"}, false,
                        "Unpacking file GAME.dms\n##\nRepacking unpacked data with gzip\n"
                        "Can't convert file GAME.dms : gzip failed !\n\n"},
        ToolFailureCase{"gzip_fails_quiet", Tools::GZIP_FAILS, {"-q", "z", "GAME"}, false, ""},
        ToolFailureCase{"readdisk_exits_3", Tools::READDISK_FAILS, {"x", "GAME"}, false, READDISK_FAILED},
        ToolFailureCase{"readdisk_missing", Tools::NONE, {"-d", "out", "x", "GAME"}, false, READDISK_MISSING},
        ToolFailureCase{"readdisk_missing_stdin", Tools::NONE, {"x", "stdin"}, true,
                        "Can't extract files from stdin : readdisk was not found on PATH !\n\n"},
        ToolFailureCase{"readdisk_fails_verbose", Tools::READDISK_FAILS, {"-v", "x", "GAME"}, false,
                        "Unpacking file GAME.dms\n##\nExtracting files from unpacked data with readdisk\n"
                        "Can't extract files from GAME.dms : readdisk failed !\n\n"},
        ToolFailureCase{"readdisk_fails_quiet", Tools::READDISK_FAILS, {"-q", "x", "GAME"}, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Failed unpacking: the tool is never run ------------------------------------

struct UnpackFailureCase {
    const char* what;
    std::vector<std::string> args;
    const char* stdin_data;  // null: nothing on the standard input
    const char* err;
};

class UnpackFailure : public ToolRouteTest, public ::testing::WithParamInterface<UnpackFailureCase> {};

TEST_P(UnpackFailure, RunsNoToolAndLeavesNoImage) {
    const auto& c = GetParam();
    // Both tools are replaced in every case, whichever command is used, so a call of the wrong
    // tool would also leave a log.
    install_recorder("gzip");
    install_recorder("readdisk");
    RunOptions o;
    if (c.stdin_data != nullptr) o.stdin_data = c.stdin_data;
    const auto r = vrax(c.args, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    // The recorders write the log when they are called, so a missing log means that neither was
    // started.
    EXPECT_FALSE(fs::exists(log)) << "a tool was run";
    // Also shows that z made no output file, such as an empty ENC.adz, before the unpacking
    // failed.
    EXPECT_EQ(names_in(cwd.path()), initial_names);
    expect_no_temp_left();
}

// Without a password an encrypted archive is refused before its first track, so the verbose case
// has no line of # marks. A wrong password is noticed later and gets a message of its own. The
// text on the standard input has 59 characters, so it is turned down for its content and not for
// being too short.
INSTANTIATE_TEST_SUITE_P(
    Route, UnpackFailure,
    ::testing::Values(
        UnpackFailureCase{"encrypted_z", {"z", "ENC"}, nullptr,
                          "Can't process file ENC.dms : file is encrypted !\n\n"},
        UnpackFailureCase{"encrypted_x_verbose", {"-v", "x", "ENC"}, nullptr,
                          "Unpacking file ENC.dms\nCan't process file ENC.dms : file is encrypted !\n\n"},
        UnpackFailureCase{"wrong_password", {"-p", "wrong", "x", "ENC"}, nullptr,
                          "Error unpacking file ENC.dms . The password is probably wrong.\n\n"},
        UnpackFailureCase{"missing_archive", {"z", "MISSING"}, nullptr, "Can't open MISSING.dms for reading !\n\n"},
        UnpackFailureCase{"bad_track_data", {"x", "BAD"}, nullptr,
                          "Error in file BAD.dms : track data CRC error !\n\n"},
        UnpackFailureCase{"not_an_archive_on_stdin", {"z", "stdin", "+stdout"},
                          "this is not an archive, but it is long enough for a header.",
                          "File stdin is not a DMS archive !\n\n"},
        UnpackFailureCase{"quiet", {"-q", "z", "ENC"}, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// ENC.dms was encrypted with this password from the same tracks as GAME.dms, so the result must
// equal the same image.
TEST_F(ToolRouteTest, PasswordReachesTheUnpacking) {
    const auto r = vrax({"-p", "pw", "z", "ENC"});
    EXPECT_EQ(r.err, "File ENC.dms was correctly converted to ENC.adz\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(gunzip(read_text(cwd / "ENC.adz")), image);
    expect_no_temp_left();
}

TEST_F(ToolRouteTest, EachArchiveGetsItsOwnImage) {
    install_recorder("readdisk");
    // The failing archive stands in the middle: the run must go on to OTHER and still end with 1.
    const auto x = vrax({"x", "GAME", "ENC", "OTHER"});
    EXPECT_EQ(x.err,
              "The files were correctly extracted from GAME.dms\n\n"
              "Can't process file ENC.dms : file is encrypted !\n\n"
              "The files were correctly extracted from OTHER.dms\n\n");
    EXPECT_EQ(x.status, 1);
    // Two images, 9096 + 6000 bytes, mean that readdisk was skipped for ENC and that nothing of
    // GAME's image was left in front of OTHER's.
    EXPECT_EQ(read_file(copy), concat({image, other_image}));

    // Each output word belongs to the archive before it, so the two conversions go to separate
    // files.
    const auto z = vrax({"z", "GAME", "+a.adz", "OTHER", "+b.adz"});
    EXPECT_EQ(z.status, 0);
    EXPECT_EQ(gunzip(read_text(cwd / "a.adz")), image);
    EXPECT_EQ(gunzip(read_text(cwd / "b.adz")), other_image);
    expect_no_temp_left();
}

// The temporary directory ------------------------------------------------------

struct TempDirCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;  // "@" stands for the test's folder
    std::vector<std::string> unset;
    // Apart from the "@" form this may be "rel", which is looked up in cwd, or an absolute path
    // that is used as it is.
    const char* expected_dir;  // "@/..." likewise
};

class TempDirectory : public ToolRouteTest, public ::testing::WithParamInterface<TempDirCase> {
protected:
    // For a root of /r, "@/temp" becomes /r/temp. An empty string is allowed: s[0] is then the
    // terminating null character, and the string comes back unchanged, as the empty TMPDIR case
    // needs.
    std::string expand(const std::string& s) { return s[0] == '@' ? root.path().string() + s.substr(1) : s; }
    TempDir root;
};

TEST_P(TempDirectory, ImageIsDrawnFromTheFirstVariableSet) {
    const auto& c = GetParam();
    // All three directories exist in every case, so the choice can rest on nothing but the
    // variables.
    for (const char* d : {"tmpdir", "temp", "tmp"}) fs::create_directory(root.path() / d);
    fs::create_directory(cwd.path() / "rel");
    install_recorder("readdisk");
    RunOptions o;
    for (const auto& [k, v] : c.env) o.env.emplace_back(k, expand(v));
    // Variables that rank ahead of the expected one have to be removed, or a value from the
    // surrounding environment would win.
    o.unset_env = c.unset;
    const auto r = vrax({"x", "GAME"}, o);
    EXPECT_EQ(r.err, "The files were correctly extracted from GAME.dms\n\n");
    EXPECT_EQ(r.status, 0);
    const auto args = lines_of(log);
    ASSERT_EQ(args.size(), 1u);
    const std::string dir = c.expected_dir;
    // A relative TMPDIR must reach the tool as an absolute name, so the expected directory is
    // spelled out from cwd. The call also checks that the temporary directory is gone.
    expect_temp_name(args[0], dir == "rel" ? cwd.path() / "rel" : fs::path(expand(dir)));
    EXPECT_EQ(read_file(copy), image);
}

// The order is TMPDIR, TEMP, TMP, then /tmp when none is set. An empty value is passed over like
// an unset one, and a trailing slash makes no difference to the directory.
INSTANTIATE_TEST_SUITE_P(
    Route, TempDirectory,
    ::testing::Values(
        TempDirCase{"tmpdir_first", {{"TMPDIR", "@/tmpdir"}, {"TEMP", "@/temp"}, {"TMP", "@/tmp"}}, {}, "@/tmpdir"},
        TempDirCase{"then_temp", {{"TEMP", "@/temp"}, {"TMP", "@/tmp"}}, {"TMPDIR"}, "@/temp"},
        TempDirCase{"then_tmp", {{"TMP", "@/tmp"}}, {"TMPDIR", "TEMP"}, "@/tmp"},
        TempDirCase{"empty_counts_as_unset", {{"TMPDIR", ""}, {"TEMP", "@/temp"}}, {}, "@/temp"},
        TempDirCase{"trailing_slash", {{"TMPDIR", "@/tmpdir/"}}, {}, "@/tmpdir"},
        TempDirCase{"relative_made_absolute", {{"TMPDIR", "rel"}}, {}, "rel"},
        TempDirCase{"none_set", {}, {"TMPDIR", "TEMP", "TMP"}, "/tmp"}),
    [](const auto& info) { return std::string(info.param.what); });

struct NoTempCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // "@" stands for the test's folder
    std::vector<std::string> unset;
    // Marks the case that relies on permission bits, which do not hold root back.
    bool read_only;
    const char* err;
};

class NoTempName : public ToolRouteTest, public ::testing::WithParamInterface<NoTempCase> {
protected:
    TempDir root;
};

// The first variable that is set decides, even when its directory is unusable: vrax must fail and
// not move on to the next one.
TEST_P(NoTempName, IsReportedAsTheTemporaryFileAndNothingElseIsTried) {
    const auto& c = GetParam();
    if (c.read_only && ::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
    // A directory that would work, named by the next variable in most cases. It has to stay empty,
    // and the error below shows that it was not used for a while and then tidied up.
    const fs::path fallback = root.path() / "fallback";
    fs::create_directory(fallback);
    fs::create_directory(root.path() / "ro");
    // Reading and entering stay allowed, so creating something inside is what fails, and is_empty
    // can still look into it.
    fs::permissions(root.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    write_text(root / "file", "");
    install_recorder("gzip");
    install_recorder("readdisk");
    RunOptions o;
    for (const auto& [k, v] : c.env) o.env.emplace_back(k, v[0] == '@' ? root.path().string() + v.substr(1) : v);
    o.unset_env = c.unset;
    const auto r = vrax(c.args, o);
    // Write access returns as soon as the run is over; without it, anything wrongly left inside
    // could not be deleted.
    fs::permissions(root.path() / "ro", fs::perms::owner_all);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(log)) << "a tool was run";
    EXPECT_TRUE(fs::is_empty(fallback));
    EXPECT_TRUE(fs::is_empty(root.path() / "ro"));
    EXPECT_EQ(names_in(cwd.path()), initial_names);
}

// The message says "Temporary file" in place of a path, so it is the same for each directory.
const char* const NO_TEMP = "Can't open Temporary file for writing !\n\n";

// No case supplies an archive on the standard input, so temp_missing shows that the temporary file
// is reported before the archive's content. The verbose case likewise stops after its first line,
// with no # marks.
INSTANTIATE_TEST_SUITE_P(
    Route, NoTempName,
    ::testing::Values(
        NoTempCase{"tmpdir_missing", {"z", "GAME"}, {{"TMPDIR", "@/missing"}, {"TEMP", "@/fallback"}}, {}, false,
                   NO_TEMP},
        NoTempCase{"tmpdir_is_a_file", {"x", "GAME"}, {{"TMPDIR", "@/file"}, {"TMP", "@/fallback"}}, {}, false,
                   NO_TEMP},
        NoTempCase{"temp_missing", {"x", "stdin"}, {{"TEMP", "@/missing"}, {"TMP", "@/fallback"}}, {"TMPDIR"},
                   false, NO_TEMP},
        NoTempCase{"tmpdir_read_only", {"z", "GAME"}, {{"TMPDIR", "@/ro"}, {"TEMP", "@/fallback"}}, {}, true,
                   NO_TEMP},
        NoTempCase{"verbose", {"-v", "z", "GAME"}, {{"TMPDIR", "@/missing"}}, {}, false,
                   "Unpacking file GAME.dms\nCan't open Temporary file for writing !\n\n"},
        NoTempCase{"quiet", {"-q", "x", "GAME"}, {{"TMPDIR", "@/missing"}}, {}, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Names that a shell would take apart -----------------------------------------

TEST_F(ToolRouteTest, ShellMetacharactersInNamesChangeNothing) {
    // Passed through a shell, this word would run commands that leave files such as x, pwned or q,
    // and its quotes would break a quoted argument. It has no newline, because lines_of reads one
    // argument per line of the log.
    const std::string word = "a b;echo hi>x $(touch pwned) *'\"`touch q`";
    const std::string output = "o u;t>y $(touch pwned) *.adz";
    const std::string directory = "d i;r $(touch pwned) *";
    // The temporary directory gets an odd name too, since its path is part of an argument for both
    // tools.
    const fs::path odd_tmp = tmp.path() / "t m;p $(touch pwned) *'\"";
    fs::create_directory(odd_tmp);
    write_file(cwd / (word + ".dms"), archive);
    // Gives an expanded * something more to match; the file is empty and must not be taken for the
    // archive.
    write_text(cwd / "decoy.dms", "");
    RunOptions o;
    o.env.emplace_back("TMPDIR", odd_tmp.string());

    const auto named = vrax({"z", word, "+" + output}, o);
    EXPECT_EQ(named.err, "File " + word + ".dms was correctly converted to " + output + "\n\n");
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(gunzip(read_text(cwd / output)), image);

    const auto by_default = vrax({"z", word}, o);
    EXPECT_EQ(by_default.status, 0);
    EXPECT_EQ(gunzip(read_text(cwd / (word + ".adz"))), image);

    install_recorder("readdisk");
    const auto x = vrax({"-d", directory, "x", word, "+" + output}, o);
    EXPECT_EQ(x.err, "The files were correctly extracted from " + word + ".dms\n\n");
    EXPECT_EQ(x.status, 0);
    const auto args = lines_of(log);
    // Exactly two arguments show that the spaces and the semicolon split nothing.
    ASSERT_EQ(args.size(), 2u);
    expect_temp_name(args[0], odd_tmp);
    EXPECT_EQ(args[1], directory + "/" + output);
    EXPECT_EQ(read_file(copy), image);

    // Lists each name that may be in cwd by now, so any stray file from an executed piece of a
    // name makes the sets differ. The directory given to -d is absent because the recorder just
    // logs it.
    auto expected = initial_names;
    expected.insert({word + ".dms", "decoy.dms", output, word + ".adz"});
    EXPECT_EQ(names_in(cwd.path()), expected);
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{odd_tmp.filename().string()});
    EXPECT_TRUE(fs::is_empty(odd_tmp));
}

// z onto its own archive -------------------------------------------------------

struct OwnArchiveCase {
    const char* what;
    std::vector<std::string> args;
    bool from_stdin;
    const char* err;
};

class OwnArchive : public ToolRouteTest, public ::testing::WithParamInterface<OwnArchiveCase> {};

// Opening the output for writing would empty the archive, so vrax has to see that both are the
// same file before it opens anything for output.
TEST_P(OwnArchive, IsRefusedBeforeAnythingIsCreated) {
    const auto& c = GetParam();
    // The two links have other names than the archive but lead to the same file, so comparing
    // names would not be enough. The symbolic link's target is relative and resolves from the
    // directory that holds the link.
    fs::create_symlink("GAME.dms", cwd.path() / "LINK.adz");
    fs::create_hard_link(cwd.path() / "GAME.dms", cwd.path() / "HARD.adz");
    install_recorder("gzip");
    RunOptions o;
    if (c.from_stdin) o.stdin_data = text_of(archive);
    const auto r = vrax(c.args, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(tool_was_run());
    // The bytes are compared because a file cut to zero length would still exist under its name.
    EXPECT_EQ(read_file(cwd / "GAME.dms"), archive);
    expect_no_temp_left();
}

// In standard_input the output word leads back to the stream the archive is read from. The verbose
// case shows that the refusal comes before any track is unpacked.
INSTANTIATE_TEST_SUITE_P(
    Route, OwnArchive,
    ::testing::Values(
        OwnArchiveCase{"same_name", {"z", "GAME", "+GAME.dms"}, false, "Can't open GAME.dms for writing !\n\n"},
        OwnArchiveCase{"through_a_directory_word", {"-d", ".", "z", "GAME", "+GAME.dms"}, false,
                       "Can't open ./GAME.dms for writing !\n\n"},
        OwnArchiveCase{"symbolic_link", {"z", "GAME", "+LINK.adz"}, false, "Can't open LINK.adz for writing !\n\n"},
        OwnArchiveCase{"hard_link", {"z", "GAME", "+HARD.adz"}, false, "Can't open HARD.adz for writing !\n\n"},
        OwnArchiveCase{"standard_input", {"z", "stdin", "+/dev/stdin"}, true,
                       "Can't open /dev/stdin for writing !\n\n"},
        OwnArchiveCase{"verbose", {"-v", "z", "GAME", "+GAME.dms"}, false,
                       "Unpacking file GAME.dms\nCan't open GAME.dms for writing !\n\n"},
        OwnArchiveCase{"quiet", {"-q", "z", "GAME", "+HARD.adz"}, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Compares z with u and not with fixed text; the exact wording for z is checked by the suite
// above. u runs first, so the second run also depends on u having left the archive whole.
TEST_F(ToolRouteTest, UnpackingRefusesTheSameOutputsWithTheSameMessages) {
    fs::create_symlink("GAME.dms", cwd.path() / "LINK.adz");
    for (const char* word : {"+GAME.dms", "+LINK.adz"}) {
        const auto u = vrax({"u", "GAME", word});
        const auto z = vrax({"z", "GAME", word});
        EXPECT_EQ(z.err, u.err);
        EXPECT_EQ(z.status, u.status);
    }
    EXPECT_EQ(read_file(cwd / "GAME.dms"), archive);
}

// vrax has to look for gzip before it opens the output, because opening it would already empty the
// earlier file.
TEST_F(ToolRouteTest, MissingGzipLeavesAnExistingOutputAlone) {
    write_text(cwd / "GAME.adz", "an earlier conversion");
    RunOptions o;
    o.env.emplace_back("PATH", bin.path().string());
    const auto r = vrax({"z", "GAME"}, o);
    EXPECT_EQ(r.err, GZIP_MISSING);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(cwd / "GAME.adz"), "an earlier conversion");
    expect_no_temp_left();
}

// Quiet runs silence the tools -------------------------------------------------

struct QuietToolCase {
    const char* what;
    std::vector<std::string> args;
    int tool_status;
    const char* out;
    const char* err;
    int status;
};

class QuietTools : public ToolRouteTest, public ::testing::WithParamInterface<QuietToolCase> {};

TEST_P(QuietTools, HaveNoStandardErrorButTheirStatusCounts) {
    const auto& c = GetParam();
    for (const char* tool : {"gzip", "readdisk"})
        install_tool(tool, std::string("echo '") + tool + ": skipping link lnk' >&2\nprintf GZ\nexit " +
                               std::to_string(c.tool_status) + "\n");
    const auto r = vrax(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    expect_no_temp_left();
}

// Quiet hides the tool's standard error but not its standard output, so GZ comes through for x as
// well, and even when the tool fails afterwards. Without -q the tool's line must stand between
// vrax's own lines, which requires vrax to have written out its earlier text before the tool
// starts.
INSTANTIATE_TEST_SUITE_P(
    Route, QuietTools,
    ::testing::Values(
        QuietToolCase{"x_succeeds", {"-q", "x", "GAME"}, 0, "GZ", "", 0},
        QuietToolCase{"x_fails", {"-q", "x", "GAME", "+out"}, 2, "GZ", "", 1},
        QuietToolCase{"z_succeeds", {"-q", "z", "GAME", "+stdout"}, 0, "GZ", "", 0},
        QuietToolCase{"z_fails", {"-q", "z", "GAME", "+stdout"}, 1, "GZ", "", 1},
        QuietToolCase{"x_not_quiet", {"x", "GAME"}, 0, "GZ",
                      "readdisk: skipping link lnk\nThe files were correctly extracted from GAME.dms\n\n", 0},
        QuietToolCase{"z_verbose", {"-v", "z", "GAME", "+stdout"}, 1, "GZ",
                      "Unpacking file GAME.dms\n##\nRepacking unpacked data with gzip\ngzip: skipping link lnk\n"
                      "Can't convert file GAME.dms : gzip failed !\n\n",
                      1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vrax::test
