// The header view (v) and the full view (f), run end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "cli/views.h"
#include "archive/vrax_run.h"

namespace vrax::test {
namespace {

enum ViewLine { NAME = 1, VERSION, DATE, LOWEST, HIGHEST, PACKED, UNPACKED, DISK, MODE, INFO };

// The view of make_archive_header({}) read from A.dms, with `changes` applied;
// the CRC line shows the CRC stored in `header`.
std::string expected_view(const Bytes& header, const std::map<int, std::string>& changes = {}) {
    // The CRC is stored high byte first at offsets 54 and 55; the other lines are constants for
    // the builder's defaults. A header with other values therefore needs matching entries in
    // `changes`.
    std::vector<std::string> lines = {
        "\n",
        " File : A.dms\n",
        " Created with DMS version 2.03 Evaluation\n",
        " Creation date : Thu Jan  1 00:00:00 1970\n",
        " Lowest track in archive : 0\n",
        " Highest track in archive : 79\n",
        " Packed data size : 0\n",
        " Unpacked data size : 0\n",
        " Disk type of archive : AmigaOS 1.0 OFS\n",
        " Compression mode used : NOCOMP\n",
        " General info : None\n",
        " Info Header CRC : " + hex4(header[54] << 8 | header[55]) + "\n",
        "\n",
    };
    // A replacement stands for the whole line, so its text must bring the leading space and the
    // newline. The index is not checked and must lie within the list.
    for (const auto& [line, text] : changes) lines[line] = text;
    std::string view;
    for (const auto& l : lines) view += l;
    return view;
}

// Sets raw header bytes that the builder has no field for, and makes the CRC
// match again.
Bytes patched(Bytes header, const std::vector<std::pair<std::size_t, std::uint8_t>>& bytes) {
    // The bytes go in before the CRC is computed, so that it covers them. A change to offset 54 or
    // 55 would be overwritten below.
    for (const auto& [at, v] : bytes) header[at] = v;
    // The CRC covers the 50 bytes at offsets 4 to 53: the first four bytes and the CRC field
    // itself stay out of it.
    const std::uint16_t crc = crc16_of(Bytes(header.begin() + 4, header.begin() + 54));
    header[54] = static_cast<std::uint8_t>(crc >> 8);
    header[55] = static_cast<std::uint8_t>(crc);
    return header;
}

// One row of the header table: `fields` goes to the builder, `raw` is then written over the built
// bytes, and `changes` lists the view lines that must differ from the defaults as a result.
struct HeaderCase {
    const char* what;
    HeaderFields fields;
    std::map<int, std::string> changes;
    // Defaults to empty, so that most rows can stop after `changes`.
    std::vector<std::pair<std::size_t, std::uint8_t>> raw = {};
};

// This helper and the four after it set one field and leave the others at the builder's defaults,
// so a row needs to list just the view lines that depend on that field.
HeaderFields flags(std::uint16_t v) {
    HeaderFields f;
    f.info_flags = v;
    return f;
}
// The number holds the version times one hundred: 7 is shown as 0.07, 999 as 9.99 and 65535 as
// 655.35.
HeaderFields version(std::uint16_t v) {
    HeaderFields f;
    f.creator_version = v;
    return f;
}
HeaderFields disk(std::uint16_t v) {
    HeaderFields f;
    f.disk_type = v;
    return f;
}
HeaderFields mode(std::uint16_t v) {
    HeaderFields f;
    f.compression_mode = v;
    return f;
}
// Seconds since the start of 1970, as an unsigned number: 0x80000000 must show a date in 2038, not
// one before 1970.
HeaderFields date(std::uint32_t v) {
    HeaderFields f;
    f.creation_date = v;
    return f;
}

const std::string REGISTERED = " Created with DMS version 2.03 Registered\n";

std::vector<HeaderCase> header_cases() {
    // The lowest track is set above the highest on purpose: the view has to show both as stored,
    // without comparing or swapping them. The packed size 0xFFFFFF is the largest value that three
    // bytes can hold, 16777215.
    HeaderFields tracks_and_sizes;
    tracks_and_sizes.lowest_track = 65535;
    tracks_and_sizes.highest_track = 1;
    tracks_and_sizes.packed_size = 0xFFFFFF;
    tracks_and_sizes.unpacked_size = 901120;
    // Flag rows add up bits: 0x0109 is 0x0100 + 0x0008 + 0x0001 and names FILEID.DIZ, Banner and
    // NoZero. Bit 0x0080 shows in the version line, so alone it leaves the info at None, while
    // 0x0200 has no name but is not None either, which gives an empty list. In the raw size row,
    // bytes 26 and 27 hold 0x01 and 0x02, so the size is 0x0102 = 258, and the 0xFF at offset 24
    // must not count.
    return {
        {"defaults", {}, {}},
        {"flags_registered_only", flags(0x0080), {{VERSION, REGISTERED}, {INFO, " General info : None\n"}}},
        {"flags_encrypted_registered", flags(0x0082),
         {{VERSION, REGISTERED}, {INFO, " General info : Encrypted \n"}}},
        {"flags_0109", flags(0x0109), {{INFO, " General info : NoZero Banner FILEID.DIZ\n"}}},
        {"flags_0200", flags(0x0200), {{INFO, " General info : \n"}}},
        {"flags_0400", flags(0x0400), {{INFO, " General info : \n"}}},
        {"flags_all", flags(0xFFFF),
         {{VERSION, REGISTERED},
          {INFO, " General info : NoZero Encrypted Appends Banner HD MS-DOS DMS_DEV_Fixed FILEID.DIZ\n"}}},
        {"flags_low_seven", flags(0x007F),
         {{INFO, " General info : NoZero Encrypted Appends Banner HD MS-DOS DMS_DEV_Fixed \n"}}},
        {"version_007", version(7), {{VERSION, " Created with DMS version 0.07 Evaluation\n"}}},
        {"version_005", version(5), {{VERSION, " Created with DMS version 0.05 Evaluation\n"}}},
        {"version_999", version(999), {{VERSION, " Created with DMS version 9.99 Evaluation\n"}}},
        {"version_100", version(100), {{VERSION, " Created with DMS version 1.00 Evaluation\n"}}},
        {"version_65535", version(65535), {{VERSION, " Created with DMS version 655.35 Evaluation\n"}}},
        {"disk_1", disk(1), {{DISK, " Disk type of archive : AmigaOS 1.0 OFS\n"}}},
        {"disk_2", disk(2), {{DISK, " Disk type of archive : AmigaOS 2.0 FFS\n"}}},
        {"disk_3", disk(3), {{DISK, " Disk type of archive : AmigaOS 3.0 OFS / International\n"}}},
        {"disk_4", disk(4), {{DISK, " Disk type of archive : AmigaOS 3.0 FFS / International\n"}}},
        {"disk_5", disk(5), {{DISK, " Disk type of archive : AmigaOS 3.0 OFS / Dir Cache\n"}}},
        {"disk_6", disk(6), {{DISK, " Disk type of archive : AmigaOS 3.0 FFS / Dir Cache\n"}}},
        {"disk_8", disk(8), {{DISK, " Disk type of archive : Unknown\n"}}},
        {"disk_65535", disk(65535), {{DISK, " Disk type of archive : Unknown\n"}}},
        {"mode_simple", mode(1), {{MODE, " Compression mode used : SIMPLE\n"}}},
        {"mode_quick", mode(2), {{MODE, " Compression mode used : QUICK \n"}}},
        {"mode_deep", mode(4), {{MODE, " Compression mode used : DEEP  \n"}}},
        {"mode_heavy2", mode(6), {{MODE, " Compression mode used : HEAVY2\n"}}},
        {"mode_7", mode(7), {{MODE, " Compression mode used : Unknown !\n"}}},
        {"mode_9", mode(9), {{MODE, " Compression mode used : Unknown !\n"}}},
        {"date_max", date(0xFFFFFFFF), {{DATE, " Creation date : Sun Feb  7 06:28:15 2106\n"}}},
        {"date_int32_max", date(0x7FFFFFFF), {{DATE, " Creation date : Tue Jan 19 03:14:07 2038\n"}}},
        {"date_int32_max_plus_1", date(0x80000000), {{DATE, " Creation date : Tue Jan 19 03:14:08 2038\n"}}},
        {"date_two_digit_day", date(1234567890), {{DATE, " Creation date : Fri Feb 13 23:31:30 2009\n"}}},
        {"tracks_and_sizes", tracks_and_sizes,
         {{LOWEST, " Lowest track in archive : 65535\n"},
          {HIGHEST, " Highest track in archive : 1\n"},
          {PACKED, " Packed data size : 16777215\n"},
          {UNPACKED, " Unpacked data size : 901120\n"}}},
        // Only the low three bytes of each size field are read.
        {"size_high_bytes_ignored", {},
         {{PACKED, " Packed data size : 5\n"}, {UNPACKED, " Unpacked data size : 258\n"}},
         {{20, 0x01}, {23, 0x05}, {24, 0xFF}, {26, 0x01}, {27, 0x02}}},
        // Bytes that are not interpreted only need to be covered by the CRC.
        {"uninterpreted_bytes", {}, {}, {{4, 0xAA}, {9, 0x55}, {28, 0x01}, {45, 0xFF}, {48, 0x12}, {49, 0x34}}},
    };
}

class HeaderView : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderView, ShowsEveryField) {
    const auto& c = GetParam();
    // Rows without raw bytes go through patched() too, which then merely computes the CRC again.
    // The expected view below takes its CRC from this final header.
    const Bytes header = patched(make_archive_header(c.fields), c.raw);
    TempDir dir;
    // v reads no track: the damaged block after the header goes unnoticed.
    write_file(dir / "A.dms", concat({header, bytes_of("TR"), Bytes(18, 0)}));
    // The archive is named without its extension, yet the view must say A.dms, so the run also
    // covers the adding of .dms.
    const auto r = run_vrax_in(dir, {"v", "A"});
    EXPECT_EQ(r.out, expected_view(header, c.changes));
    // A successful run at normal verbosity leaves a single newline on standard error; with -q even
    // that is gone, as the next test checks.
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.status, 0);
}

// The label of a row becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, HeaderView, ::testing::ValuesIn(header_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(HeaderViewRun, StdinQuietAndVerbose) {
    const Bytes header = make_archive_header({});
    TempDir dir;
    write_file(dir / "A.dms", header);
    // The word stdin takes the place of a file name, and the header bytes are fed through standard
    // input. Just the name line of the view differs from that of the file run.
    const auto from_stdin = run_vrax_in(dir, {"v", "stdin"}, text_of(header));
    EXPECT_EQ(from_stdin.out, expected_view(header, {{NAME, " Data from stdin\n"}}));
    EXPECT_EQ(from_stdin.err, "\n");
    EXPECT_EQ(from_stdin.status, 0);

    // The view is printed whatever the verbosity; v has no announcement.
    const auto quiet = run_vrax_in(dir, {"-q", "v", "A"});
    EXPECT_EQ(quiet.out, expected_view(header));
    EXPECT_EQ(quiet.err, "");
    const auto verbose = run_vrax_in(dir, {"-v", "v", "A"});
    EXPECT_EQ(verbose.out, expected_view(header));
    EXPECT_EQ(verbose.err, "\n");
}

TEST(HeaderViewRun, CreationDateIsLocalTime) {
    HeaderFields f;
    f.creation_date = 0;
    const Bytes header = make_archive_header(f);
    TempDir dir;
    write_file(dir / "A.dms", header);
    // In a POSIX TZ string the sign counts westward: VRX-2 lies two hours ahead of UTC, so second
    // 0 is 02:00 on Thursday, and VRX+5 lies five hours behind, which moves it to 19:00 on
    // Wednesday, the last day of 1969.
    for (const auto& [tz, line] : std::vector<std::pair<std::string, std::string>>{
             {"VRX-2", " Creation date : Thu Jan  1 02:00:00 1970\n"},
             {"VRX+5", " Creation date : Wed Dec 31 19:00:00 1969\n"}}) {
        RunOptions o;
        o.cwd = dir.path().string();
        // Set through the run's options, so the zone applies to the vrax run and the test process
        // keeps its own.
        o.env = {{"TZ", tz}};
        const auto r = run_vrax({"v", "A"}, o);
        EXPECT_EQ(r.out, expected_view(header, {{DATE, line}})) << tz;
        EXPECT_EQ(r.status, 0) << tz;
    }
}

// Calls format_creation_date directly instead of running vrax, so the zone of the test process
// itself has to be changed and put back. The checks are EXPECTs, which do not return early, so the
// restoring code is reached even when one fails.
TEST(CreationDate, EveryStoredDateGivesOneLine) {
    const char* old_tz = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. Afterwards old_tz serves
    // just to tell an unset variable from an empty one.
    const std::string saved = old_tz != nullptr ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    // A date line takes 25 characters with its newline, plus the terminating zero, so 32 bytes are
    // enough; the "unknown" line is shorter.
    char text[32];
    format_creation_date(0, text, sizeof text);
    EXPECT_STREQ(text, "Thu Jan  1 00:00:00 1970\n");
    // The largest stored date. A signed 32-bit time_t ends at 2147483647, hence the two accepted
    // results, chosen by the size of time_t.
    format_creation_date(0xFFFFFFFF, text, sizeof text);
    // Where time_t cannot count that far, the date is named, not guessed.
    EXPECT_STREQ(text, sizeof(std::time_t) >= 8 ? "Sun Feb  7 06:28:15 2106\n" : "unknown (4294967295)\n");
    if (old_tz != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}

// Disk type 7 is missing from header_cases because it is the one that prints a view and still
// fails with status 1.
TEST(HeaderViewRun, FmsArchiveIsRefusedAfterTheView) {
    const Bytes header = make_archive_header(disk(7));
    TempDir dir;
    // A regular track follows the header, so the refusal must come from the disk type and not from
    // a missing track.
    write_file(dir / "A.dms", concat({header, stored_track(0, sample_bytes(3000, 1))}));
    const std::string view = expected_view(header, {{DISK, " Disk type of archive : FMS Amiga System File\n"}});
    const std::string err =
        "Error in file A.dms : this file is not really a compressed disk image, but an FMS archive !\n\n";
    for (const char* command : {"v", "f"}) {
        const auto r = run_vrax_in(dir, {command, "A"});
        EXPECT_EQ(r.out, view) << command;  // f: no table head and no closing line
        EXPECT_EQ(r.err, err) << command;
        EXPECT_EQ(r.status, 1) << command;
    }
}

// Follows the header view in the output of f, before the first row. It must not appear when the
// header is refused.
const std::string TABLE_HEAD =
    " Track   Plength  Ulength  Cmode   USUM  HCRC  DCRC Cflag\n"
    " ------  -------  -------  ------  ----  ----  ---- -----\n";

// "USUM  HCRC  DCRC" of a built track, as the row shows them.
std::string sums(const Bytes& track) {
    // The fields are stored high byte first as USUM at 14, DCRC at 16 and HCRC at 18, but the row
    // shows HCRC before DCRC, so the last two change places here.
    return hex4(track[14] << 8 | track[15]) + "  " + hex4(track[18] << 8 | track[19]) + "  " +
           hex4(track[16] << 8 | track[17]);
}

// Builds a track whose header fields need not fit its data: `plength` sample bytes go in whatever
// Ulength, Cmode and USUM claim. That is enough for f, which lists tracks without unpacking them.
// The seed depends on the length and the mode, so the same call gives the same bytes each time.
Bytes track(std::int16_t number, std::size_t plength, std::uint16_t ulength, std::uint8_t cmode,
            std::uint8_t cflag, std::uint16_t usum = 0x1234) {
    TrackFields f;
    f.number = number;
    f.Ulength = ulength;
    f.Cmode = cmode;
    f.Cflag = cflag;
    f.USUM = usum;
    return make_track(f, sample_bytes(plength, static_cast<std::uint32_t>(plength + cmode)));
}

TEST(FullView, OneRowPerTrack) {
    const Bytes header = make_archive_header({});
    const Bytes banner = stored_track(-1, bytes_of("banner\n"));
    // Number 0 with an unpacked length of 1024 is shown as FakeBB. The next track has the same
    // number but a length of 1023 and must appear as plain track 0.
    const Bytes fake_bb = track(0, 300, 1024, 2, 0);
    const Bytes track0 = track(0, 12, 1023, 3, 1);
    const Bytes full = track(79, 32000, 11264, 4, 255);
    // Number 80 is shown as FileID, just as -1 is shown as Banner; other numbers outside 0 to 79,
    // such as -2 and 123, stay numbers.
    const Bytes file_id = track(80, 70, 1024, 5, 7);
    const Bytes minus2 = track(-2, 4500, 4000, 6, 2);
    const Bytes minus10 = track(-10, 9, 9, 7, 1);
    // 32000 is the largest unpacked length used here that passes; the next test shows 32001 being
    // refused. Cmode 255 has no name and fills the three places after UNK, where 7 is padded with
    // blanks.
    const Bytes big_number = track(123, 999, 32000, 255, 0);
    // A track without data still gets a row, and its zero lengths are not an error.
    const Bytes empty = track(5, 0, 0, 1, 0, 0);
    // The smallest 16-bit number is wider than its column. It is printed in full and pushes the
    // rest of the row to the right.
    const Bytes lowest = track(-32768, 1, 2, 0, 1);
    const Bytes archive = concat(
        {header, banner, fake_bb, track0, full, file_id, minus2, minus10, big_number, empty, lowest});
    // Rows follow the archive's order, not the track numbers. The lone newline at the end is the
    // closing line, which comes after the last track.
    const std::string rows =
        TABLE_HEAD +
        " Banner       7        7   NOCOMP  " + sums(banner) + "    1\n" +
        " FakeBB     300     1024   QUICK   " + sums(fake_bb) + "    0\n" +
        "    0        12     1023   MEDIUM  " + sums(track0) + "    1\n" +
        "   79     32000    11264   DEEP    " + sums(full) + "    255\n" +
        " FileID      70     1024   HEAVY1  " + sums(file_id) + "    7\n" +
        "   -2      4500     4000   HEAVY2  " + sums(minus2) + "    2\n" +
        "   -10         9        9   UNK  7  " + sums(minus10) + "    1\n" +
        "   123       999    32000   UNK255  " + sums(big_number) + "    0\n" +
        "    5         0        0   SIMPLE  " + sums(empty) + "    0\n" +
        "   -32768         1        2   NOCOMP  " + sums(lowest) + "    1\n" +
        "\n";
    TempDir dir;
    write_file(dir / "A.dms", archive);
    const auto r = run_vrax_in(dir, {"f", "A"});
    EXPECT_EQ(r.out, expected_view(header) + rows);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.status, 0);

    const auto from_stdin = run_vrax_in(dir, {"f", "stdin"}, text_of(archive));
    EXPECT_EQ(from_stdin.out, expected_view(header, {{NAME, " Data from stdin\n"}}) + rows);
    EXPECT_EQ(from_stdin.err, "\n");
    EXPECT_EQ(from_stdin.status, 0);
}

TEST(FullView, RowOfAFailingTrackComesBeforeTheError) {
    const Bytes header = make_archive_header({});
    const Bytes first = stored_track(1, sample_bytes(3000, 1));
    // One above the accepted unpacked length, with only 10 bytes of data, so it is the header
    // field that triggers the error.
    const Bytes too_long = track(2, 10, 32001, 0, 1);
    Bytes bad_crc = stored_track(2, sample_bytes(2500, 2));
    // Data starts after the 20-byte track header, so this flips one bit of data byte 100. The
    // header and its CRC remain valid, and the row can be printed before the data check fails.
    bad_crc[20 + 100] ^= 0x01;
    // A valid track behind the bad one: if the run went on after the error, its row would show up
    // and the output would no longer match.
    const Bytes never_read = stored_track(3, sample_bytes(3000, 3));
    Bytes bad_header = header;
    // Damages the low byte of the stored CRC and leaves the covered bytes alone.
    bad_header[55] ^= 0x01;
    const std::string first_row = "    1      3000     3000   NOCOMP  " + sums(first) + "    1\n";
    struct Case {
        const char* what;
        Bytes archive;
        std::string out;
        std::string err;
    };
    // In the two track cases the output keeps the view, the good row, the bad row and the closing
    // newline. The header case expects no output at all, since the CRC is checked before the view
    // is printed.
    const std::vector<Case> cases = {
        {"ulength_32001", concat({header, first, too_long, never_read}),
         expected_view(header) + TABLE_HEAD + first_row + "    2        10    32001   NOCOMP  " + sums(too_long) +
             "    1\n\n",
         "Error in file A.dms : track too big !\n\n"},
        // The row shows the DCRC as stored, which the data then fails.
        {"data_crc", concat({header, first, bad_crc, never_read}),
         expected_view(header) + TABLE_HEAD + first_row + "    2      2500     2500   NOCOMP  " + sums(bad_crc) +
             "    1\n\n",
         "Error in file A.dms : track data CRC error !\n\n"},
        {"header_crc", concat({bad_header, first}), "", "Error in file A.dms : header CRC error !\n\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "A.dms", c.archive);
        const auto r = run_vrax_in(dir, {"f", "A"});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
    }
}

}  // namespace
}  // namespace vrax::test
