// The text tracks: FILEID.DIZ (d, track 80) and the banner (b, track -1), run end to end.
#include <gtest/gtest.h>

#include "archive/vrax_run.h"

namespace vrax::test {
namespace {

using namespace std::string_literals;

// Builds small archives in memory, writes them to a temporary folder, runs the vrax program on
// them and compares its standard output, standard error and exit status with exact strings. A
// table of texts is crossed with both commands and two values of Cmode, so that the line rules
// hold the same way for each pairing. The separate tests after it cover what a single text cannot
// show: the size of a text, the order of tracks, how far each command reads, failures, and the -v
// and -q options. An archive is a header followed by its tracks, and b depends on the banner being
// the first of them.
struct TextCase {
    const char* what;
    std::string text;
    std::string printed;
};

// Only lines that end in a line feed are printed, each up to a zero byte.
const std::vector<TextCase> TEXT_CASES = {
    {"two_lines", "first line\nsecond line\n", "first line\nsecond line\n"},
    {"last_line_without_lf", "first line\nsecond line", "first line\n"},
    {"no_line_feed", "no line feed at all", ""},
    {"nothing", "", ""},
    {"empty_lines", "\n\nmiddle\n\n", "\n\nmiddle\n\n"},
    {"carriage_returns_kept", "dos line\r\n\rlone cr\r\n", "dos line\r\n\rlone cr\r\n"},
    {"zero_byte_cuts_its_line", "cut here\0hidden\nnext whole\n"s, "cut here\nnext whole\n"},
    {"zero_byte_first", "\0hidden\n"s, "\n"},
    {"high_bytes_and_runs", "caf\xE9 \x90\x90 ========\n\xFF\n", "caf\xE9 \x90\x90 ========\n\xFF\n"},
};

// One way of running a text: the command and the track it looks for must match, d with 80 and b
// with -1. The track number is signed for the sake of -1.
struct TextRun {
    const char* command;
    std::int16_t track;
    std::uint8_t Cmode;
};

// Each of the nine texts meets each of the four runs, which makes 36 tests.
class TextTrack : public ::testing::TestWithParam<std::tuple<TextCase, TextRun>> {};

TEST_P(TextTrack, PrintsCompleteLines) {
    const auto& [c, run] = GetParam();
    // The text track comes first, as b needs it; d finds it anywhere.
    const Bytes archive = concat({make_archive_header({}), stored_track(run.track, bytes_of(c.text), run.Cmode),
                                  stored_track(0, sample_bytes(3000, 1))});
    TempDir dir;
    write_file(dir / "A.dms", archive);
    const auto r = run_vrax_in(dir, {run.command, "A"});
    // The run adds one line feed after the text, even when no line was printed: the text "no line
    // feed at all" gives just "\n".
    EXPECT_EQ(r.out, c.printed + "\n");
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextTrack,
    ::testing::Combine(::testing::ValuesIn(TEXT_CASES),
                       ::testing::Values(TextRun{"d", 80, 0}, TextRun{"b", -1, 0}, TextRun{"d", 80, 1},
                                         TextRun{"b", -1, 1})),
    [](const auto& info) {
        const auto& run = std::get<1>(info.param);
        // Gives names such as two_lines_d_nocomp. GoogleTest needs them unique and made of
        // letters, digits and underscores, so a new entry's what must keep to that.
        return std::string(std::get<0>(info.param).what) + "_" + run.command + (run.Cmode ? "_simple" : "_nocomp");
    });

TEST(TextTrackRun, FullSizeText) {
    std::string text;
    while (text.size() < 32000) text += "line " + std::to_string(text.size()) + "\n";
    // The loop stops at or just past 32000 bytes, so the excess is cut off, possibly in the middle
    // of a line.
    text.resize(32000);
    // Without a line feed as its last byte the cut line would count as incomplete and not be
    // printed, and the output would no longer equal the text.
    text.back() = '\n';
    TempDir dir;
    write_file(dir / "A.dms", concat({make_archive_header({}), stored_track(80, bytes_of(text), 1)}));
    const auto r = run_vrax_in(dir, {"d", "A"});
    EXPECT_EQ(r.out, text + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TextTrackRun, DizShowsEveryTrack80InStoredOrder) {
    const Bytes archive = concat({make_archive_header({}), stored_track(80, bytes_of("first diz\n")),
                                  stored_track(0, sample_bytes(3000, 1)), stored_track(-1, bytes_of("banner\n")),
                                  stored_track(80, bytes_of("second diz\nmore\n"), 1),
                                  stored_track(80, bytes_of("third diz\n"))});
    TempDir dir;
    write_file(dir / "A.dms", archive);
    const auto r = run_vrax_in(dir, {"d", "A"});
    // The tracks between the texts leave no trace, and the closing line feed comes once for the
    // run, not once for each text.
    EXPECT_EQ(r.out, "first diz\nsecond diz\nmore\nthird diz\n\n");
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TextTrackRun, NothingToShow) {
    // d without a track 80; b whose first track is not the banner (a later
    // banner and damage after it are never looked at).
    Bytes damaged = stored_track(1, sample_bytes(3000, 2));
    // Flipping a bit once the track is built leaves its stored data CRC out of step with the data.
    damaged.back() ^= 0x01;
    const Bytes archive = concat({make_archive_header({}), stored_track(0, sample_bytes(3000, 1)),
                                  stored_track(-1, bytes_of("late banner\n")), damaged});
    const Bytes header_only = make_archive_header({});
    TempDir dir;
    write_file(dir / "A.dms", archive);
    write_file(dir / "H.dms", header_only);
    // The pair d and A is left out because d reads to the end and would fail on the damaged track.
    for (const auto& args : std::vector<std::vector<std::string>>{{"b", "A"}, {"b", "H"}, {"d", "H"}}) {
        const auto r = run_vrax_in(dir, args);
        EXPECT_EQ(r.out, "\n") << args[0] << args[1];
        EXPECT_EQ(r.err, "\n") << args[0] << args[1];
        EXPECT_EQ(r.status, 0) << args[0] << args[1];
    }
    // An undamaged archive for d, whose banner must not be shown in place of the missing track 80.
    write_file(dir / "N.dms", concat({make_archive_header({}), stored_track(0, sample_bytes(3000, 1)),
                                      stored_track(-1, bytes_of("banner\n"))}));
    const auto no_diz = run_vrax_in(dir, {"d", "N"});
    EXPECT_EQ(no_diz.out, "\n");
    EXPECT_EQ(no_diz.status, 0);
}

TEST(TextTrackRun, BannerReadsOnlyTheFirstTrack) {
    Bytes damaged = stored_track(0, sample_bytes(3000, 2));
    damaged.back() ^= 0x01;
    TempDir dir;
    // b has to stop after the first track: reading on would meet the damage and fail, or print the
    // second banner.
    write_file(dir / "A.dms", concat({make_archive_header({}), stored_track(-1, bytes_of("banner\n")), damaged,
                                      stored_track(-1, bytes_of("second banner\n"))}));
    const auto r = run_vrax_in(dir, {"b", "A"});
    EXPECT_EQ(r.out, "banner\n\n");
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TextTrackRun, FailuresPrintNoPartOfTheText) {
    // Overwrites the checksum in bytes 14 and 15 of the track header, high byte first, so 1 is
    // stored as 0 and 1. The header CRC is then redone at offset 56, where the track follows the
    // archive header; otherwise the run would stop at the header and never reach the check after
    // unpacking.
    auto with_usum = [](Bytes track, std::uint16_t usum) {
        track[14] = static_cast<std::uint8_t>(usum >> 8);
        track[15] = static_cast<std::uint8_t>(usum);
        Bytes archive = concat({make_archive_header({}), track});
        fix_track_header_crc(archive, 56);
        return archive;
    };
    Bytes damaged = stored_track(1, sample_bytes(3000, 2));
    damaged.back() ^= 0x01;
    TrackFields overflow;
    overflow.number = 80;
    // Too short for the run packed in 0x90 0x20 0x41, so unpacking fails before there is a text to
    // print.
    overflow.Ulength = 10;
    overflow.Cmode = 1;
    const std::string checksum =
        "Error in file A.dms : checksum error after unpacking !\n"
        "This file seems ok, but the unpacking failed.\n"
        "This can be caused by a bug in Vrax. Please contact the author\n\n";
    struct Case {
        const char* what;
        Bytes archive;
        std::string command;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"diz_usum", with_usum(stored_track(80, bytes_of("text\n")), 1), "d", "\n", checksum},
        {"banner_usum", with_usum(stored_track(-1, bytes_of("text\n")), 1), "b", "\n", checksum},
        {"diz_run_overflow", concat({make_archive_header({}), make_track(overflow, {0x90, 0x20, 0x41})}), "d", "\n",
         "Error in file A.dms : error unpacking !\n"
         "This file seems ok, but the unpacking failed.\n"
         "This can be caused by a bug in Vrax. Please contact the author\n\n"},
        // d reads on to the end: damage after the text still fails the archive.
        {"diz_then_damage", concat({make_archive_header({}), stored_track(80, bytes_of("text\n")), damaged}), "d",
         "text\n\n", "Error in file A.dms : track data CRC error !\n\n"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, while the name stays A.dms because the expected messages
        // contain it.
        TempDir dir;
        write_file(dir / "A.dms", c.archive);
        const auto r = run_vrax_in(dir, {c.command, "A"});
        // A text that fails leaves only the closing line feed, but one already shown before later
        // damage stays in the output.
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
    }
}

TEST(TextTrackRun, VerboseAnnouncesOnStandardOutput) {
    // The banner is first so that b finds it, and one archive can then serve both commands.
    const Bytes archive = concat({make_archive_header({}), stored_track(-1, bytes_of("banner\n")),
                                  stored_track(80, bytes_of("diz\n"))});
    TempDir dir;
    write_file(dir / "A.dms", archive);
    struct Case {
        std::vector<std::string> args;
        std::string stdin_data;
        std::string out;
        std::string err;
    };
    // With -v the heading goes to standard output ahead of the text, and stdin stands in it
    // without .dms. Naming A twice repeats the whole output and gives one line feed per archive on
    // standard error. With -q standard error stays empty, yet the line feed after the text
    // remains.
    const std::vector<Case> cases = {
        {{"-v", "d", "A"}, "", "Showing FILEID.DIZ in A.dms :\ndiz\n\n", "\n"},
        {{"-v", "b", "A"}, "", "Showing Banner in A.dms :\nbanner\n\n", "\n"},
        {{"-v", "d", "stdin"}, text_of(archive), "Showing FILEID.DIZ in stdin :\ndiz\n\n", "\n"},
        {{"-v", "b", "stdin"}, text_of(archive), "Showing Banner in stdin :\nbanner\n\n", "\n"},
        {{"-v", "b", "A", "A"}, "", "Showing Banner in A.dms :\nbanner\n\nShowing Banner in A.dms :\nbanner\n\n",
         "\n\n"},
        {{"-q", "d", "A"}, "", "diz\n\n", ""},
        {{"-q", "b", "A"}, "", "banner\n\n", ""},
    };
    for (const auto& c : cases) {
        const auto r = run_vrax_in(dir, c.args, c.stdin_data);
        EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(r.status, 0) << c.args[1] << " " << c.args[2];
    }
}

}  // namespace
}  // namespace vrax::test
