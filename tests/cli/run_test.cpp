// End-to-end runs of vrax over several archives: options, messages, streams.
#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

class RunTest : public ::testing::Test {
protected:
    // Runs before each test, and each test has its own fixture object, so every one starts with a
    // fresh GAME.dms. The tracks differ in length, 4096 and 5000 bytes, and the image is simply
    // the two joined, 9096 bytes.
    void SetUp() override {
        track0 = sample_bytes(4096, 1, true);
        track1 = sample_bytes(5000, 2);
        image = concat({track0, track1});
        archive = concat({make_archive_header({}), stored_track(0, track0, 1), stored_track(1, track1, 0)});
        write_file(dir / "GAME.dms", archive);
    }
    RunOutput vrax(const std::vector<std::string>& args, const std::string& stdin_data = "") {
        RunOptions o;
        o.cwd = dir.path().string();
        o.stdin_data = stdin_data;
        return run_vrax(args, o);
    }

    TempDir dir;
    Bytes track0, track1, image, archive;
};

TEST_F(RunTest, UnpackWritesImageAndSuccessLine) {
    const auto r = vrax({"u", "GAME"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "File GAME.dms was correctly unpacked to GAME.adf\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "GAME.adf"), image);
}

TEST_F(RunTest, TestCommandAcceptsUpperCaseLetter) {
    // A name that already ends in .DMS is taken as it is, and the file on disk is GAME.dms, so the
    // open fails where file names are case-sensitive. The bare GAME gets .dms added.
    const auto r = vrax({"T", "GAME.DMS"});
    EXPECT_EQ(r.err, "Can't open GAME.DMS for reading !\n\n");
    EXPECT_EQ(r.status, 1);
    const auto ok = vrax({"T", "GAME"});
    EXPECT_EQ(ok.err, "File GAME.dms is ok\n\n");
    EXPECT_EQ(ok.status, 0);
}

TEST_F(RunTest, VerboseUnpackAnnouncesAndMarksTracks) {
    const auto r = vrax({"-v", "u", "GAME", "+out.img"});
    // The second line holds one mark for each of the two tracks.
    EXPECT_EQ(r.err,
              "Unpacking file GAME.dms to out.img\n##\n"
              "File GAME.dms was correctly unpacked to out.img\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "out.img"), image);
}

TEST_F(RunTest, LaterOptionsOverrideEarlierOnes) {
    // -q then -v is verbose; -v then -q is quiet; the last -d wins.
    std::filesystem::create_directory(dir.path() / "b");
    // Folder a is never created, so an image sent there could not be opened; only b exists.
    const auto verbose = vrax({"-q", "-v", "-d", "a", "-D", "b", "t", "GAME"});
    EXPECT_EQ(verbose.err, "Testing file GAME.dms\nFile GAME.dms is ok\n\n");
    const auto quiet = vrax({"-V", "-Q", "-d", "a", "-d", "b", "u", "GAME"});
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(read_file(dir / "b/GAME.adf"), image);
}

TEST_F(RunTest, OptionValueMayLookLikeAnOption) {
    std::filesystem::create_directory(dir.path() / "-q");
    const auto r = vrax({"-d", "-q", "u", "GAME"});
    // The success line still appears, which shows that -q was used up as the folder name and did
    // not make the run quiet.
    EXPECT_EQ(r.err, "File GAME.dms was correctly unpacked to -q/GAME.adf\n\n");
    EXPECT_EQ(read_file(dir / "-q/GAME.adf"), image);
}

TEST_F(RunTest, WordsAfterCommandAreArchives) {
    // -v names an archive; +X is its output word, unused by t.
    const auto r = vrax({"t", "GAME", "-v", "+X", "GAME"});
    EXPECT_EQ(r.err,
              "File GAME.dms is ok\n\n"
              "Can't open -v.dms for reading !\n\n"
              "File GAME.dms is ok\n\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RunTest, FirstWordAfterCommandIsArchiveEvenWithPlus) {
    const auto r = vrax({"u", "+X", "GAME"});
    // An output word needs an archive in front of it. Here +X has none, so it is an archive name
    // itself and GAME keeps its default image name.
    EXPECT_EQ(r.err, "Can't open +X.dms for reading !\n\nFile GAME.dms was correctly unpacked to GAME.adf\n\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RunTest, FailingArchiveDoesNotStopTheRun) {
    // The text is longer than the 56 bytes of a header, so the archive fails for its content and
    // not for an early end.
    write_text(dir / "BAD.dms", "not an archive at all, but long enough for a header of 56 bytes..");
    // The output word belongs to the archive just before it, GAME, and not to BAD.
    const auto r = vrax({"u", "BAD", "GAME", "+copy.adf"});
    EXPECT_EQ(r.err,
              "File BAD.dms is not a DMS archive !\n\n"
              "File GAME.dms was correctly unpacked to copy.adf\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "copy.adf"), image);
}

TEST_F(RunTest, QuietRunOverFailuresPrintsNothing) {
    const auto r = vrax({"-q", "u", "MISSING", "GAME", "OTHER"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // With the messages off, the status alone tells that MISSING and OTHER failed.
    EXPECT_EQ(r.status, 1);
}

TEST_F(RunTest, StdinToStdout) {
    const auto r = vrax({"u", "stdin", "+stdout"}, text_of(archive));
    EXPECT_EQ(r.out, text_of(image));
    EXPECT_EQ(r.err, "Data from stdin was correctly unpacked to stdout\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(RunTest, VerboseStdinToDefaultImage) {
    const auto r = vrax({"-v", "u", "STDIN"}, text_of(archive));
    // The word is matched in any case, but the messages and the default image name use the
    // lower-case form.
    EXPECT_EQ(r.err,
              "Unpacking data from stdin to stdin.adf\n##\n"
              "Data from stdin was correctly unpacked to stdin.adf\n\n");
    EXPECT_EQ(read_file(dir / "stdin.adf"), image);
}

TEST_F(RunTest, StdinNamedTwiceReadsOn) {
    // The first archive ends at a 20-byte block that is no track header; the
    // second archive reads on right after it.
    const std::string separator(20, 'x');
    const auto r = vrax({"u", "stdin", "+one.adf", "stdin", "+two.adf"}, text_of(archive) + separator + text_of(archive));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Data from stdin was correctly unpacked to one.adf\n\n"
              "Data from stdin was correctly unpacked to two.adf\n\n");
    EXPECT_EQ(read_file(dir / "one.adf"), image);
    EXPECT_EQ(read_file(dir / "two.adf"), image);
}

TEST_F(RunTest, DestinationStdoutSendsEveryImageThere) {
    const auto r = vrax({"-d", "stdout", "u", "GAME", "+ignored.adf", "GAME"});
    // The destination wins over the output word, and the two images follow each other with nothing
    // in between.
    EXPECT_EQ(r.out, text_of(image) + text_of(image));
    EXPECT_EQ(r.err,
              "File GAME.dms was correctly unpacked to stdout\n\n"
              "File GAME.dms was correctly unpacked to stdout\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ignored.adf"));
}

TEST_F(RunTest, EmptyOutputWordFailsToOpen) {
    const auto r = vrax({"u", "GAME", "+"});
    // A lone + is an output word with an empty name, hence the two spaces in the message.
    EXPECT_EQ(r.err, "Can't open  for writing !\n\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RunTest, EmptyPasswordCountsAsGiven) {
    // An unencrypted archive ignores the password, whatever it is.
    const auto r = vrax({"-p", "", "u", "GAME"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "GAME.adf"), image);
}

TEST_F(RunTest, UnpackingOntoTheArchiveItselfIsRefused) {
    std::filesystem::create_symlink("GAME.dms", dir.path() / "alias.adf");
    // Three ways to reach one file: its plain name, a path with ./ and a symbolic link. Comparing
    // names as text would catch only the first.
    for (const char* target : {"+GAME.dms", "+./GAME.dms", "+alias.adf"}) {
        const auto r = vrax({"u", "GAME", target});
        EXPECT_EQ(r.err, std::string("Can't open ") + (target + 1) + " for writing !\n\n") << target;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "GAME.dms"), archive) << target;
    }
    // Empty input fails as an archive, and the file named as output must come through that failure
    // unchanged.
    const auto from_stdin = vrax({"u", "stdin", "+GAME.dms"}, "");
    EXPECT_EQ(from_stdin.status, 1);
    EXPECT_EQ(read_file(dir / "GAME.dms"), archive);
}

TEST_F(RunTest, WriteErrorAtCloseIsReported) {
    // On Linux /dev/full opens normally and fails writes with ENOSPC. A small image can sit in a
    // buffer until the file is closed, so the error may show up only then.
    const auto r = vrax({"u", "GAME", "+/dev/full"});
    EXPECT_EQ(r.err, "Error : can't write to file /dev/full  !\n\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace vrax::test
