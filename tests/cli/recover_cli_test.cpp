// vrax -r end to end: the reports on the standard error, the closing line,
// the recovered image and the exit status, for t, u, z and x.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/process_runner.h"
#ifdef READDISK_BINARY
#include "readdisk/adf_writer.h"
#endif

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// Offsets in the expected reports follow from these three: the record at index k starts at HEADER
// + k * RECORD, so index 3 is at 56 + 3 * 5652 = 17012. Changing one means working out the offsets
// in the report texts again.
constexpr std::size_t SIZE = 5632;
constexpr std::size_t RECORD = 20 + SIZE;  // every track is stored as it is
constexpr std::size_t HEADER = 56;

// The second argument differs for each n, so a track put in the wrong place shows up in the image
// comparison. Archives and expected images both call this, which relies on equal arguments giving
// equal bytes.
Bytes plain(int n) { return sample_bytes(SIZE, static_cast<std::uint32_t>(60 + n), true); }

// Tracks follow each other in the order given, SIZE bytes apart, so track n starts at n * SIZE
// only when the list is 0, 1, 2 and so on.
Bytes image_of(std::initializer_list<int> order) {
    Bytes image;
    for (int n : order) {
        const Bytes t = plain(n);
        image.insert(image.end(), t.begin(), t.end());
    }
    return image;
}

// The header states tracks 0 to 3 whatever `order` holds, so a list can leave out, repeat or
// reorder tracks while the header still promises four.
Bytes archive_of(std::initializer_list<int> order, std::uint16_t flags = 0) {
    Bytes a = make_archive_header({.info_flags = flags, .lowest_track = 0, .highest_track = 3});
    for (int n : order) a = concat({a, stored_track(static_cast<std::int16_t>(n), plain(n), 0, 0x00)});
    return a;
}

class RecoverCli : public ::testing::Test {
protected:
#ifdef READDISK_BINARY
    // vrax -r x with the project's readdisk.
    RunOutput extract(const std::vector<std::string>& words) {
        // PATH begins with the folder of the built readdisk, so a search by name meets that one
        // before any installed in the system folders.
        RunOptions o;
        o.cwd = dir.path().string();
        o.env = {{"PATH", fs::path(READDISK_BINARY).parent_path().string() + ":/usr/bin:/bin"},
                 {"TMPDIR", dir.path().string()}};
        std::vector<std::string> args = {"-r", "x"};
        args.insert(args.end(), words.begin(), words.end());
        return run_vrax(args, o);
    }
#endif
    RunOutput vrax(const std::vector<std::string>& args, const std::string& stdin_data = "") {
        RunOptions o;
        // Running in the test's own folder lets the tests use bare names such as GAME and expect
        // the same bare names in the messages.
        o.cwd = dir.path().string();
        o.stdin_data = stdin_data;
        return run_vrax(args, o);
    }
    void put(const std::string& name, const Bytes& archive) { write_file(dir / name, archive); }

    // Track 2's data with one byte flipped: stored plain, so the flip stays
    // in the image.
    Bytes flipped() const {
        Bytes a = archive_of({0, 1, 2, 3});
        // Past the header, two records and track 2's own 20-byte header, this is byte 100 of its
        // data: 56 + 11304 + 20 + 100 = 11480.
        a[HEADER + 2 * RECORD + 20 + 100] ^= 0xFF;
        return a;
    }
    Bytes flipped_image() const {
        Bytes image = image_of({0, 1, 2, 3});
        // The same flip seen from the image, which has no headers: 2 * 5632 + 100 = 11364. It must
        // stay in step with flipped().
        image[2 * SIZE + 100] ^= 0xFF;
        return image;
    }

    TempDir dir;
};

// One flipped byte gives two lines, since both the check on the stored data and the check on the
// unpacked data cover it.
const std::string FLIPPED_REPORT =
    "Track 2 : data CRC error, decoded anyway\n"
    "Track 2 : checksum error after unpacking, decoded bytes kept\n";

TEST_F(RecoverCli, CleanArchiveIsUnpackedAsWithoutIt) {
    put("GAME.dms", archive_of({0, 1, 2, 3}));
    // Status 0 and the ordinary success line are expected here: -r alone does not raise the status
    // to 2, only something it had to report does.
    for (const char* option : {"-r", "-R"}) {
        const auto r = vrax({option, "u", "GAME"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "File GAME.dms was correctly unpacked to GAME.adf\n\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "GAME.adf"), image_of({0, 1, 2, 3}));
    }
    const auto t = vrax({"-r", "t", "GAME"});
    EXPECT_EQ(t.err, "File GAME.dms is ok\n\n");
    EXPECT_EQ(t.status, 0);
}

TEST_F(RecoverCli, DamagedTrackIsReportedAndKept) {
    put("GAME.dms", flipped());
    const auto r = vrax({"-r", "u", "GAME"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, FLIPPED_REPORT + "File GAME.dms was unpacked to GAME.adf with 1 damaged track: 2\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(dir / "GAME.adf"), flipped_image());

    // Without -r the archive fails as it always did.
    const auto plain_run = vrax({"u", "GAME", "+plain.adf"});
    // The same file without -r stops at the CRC error with status 1, which shows that the status 2
    // above comes from recovery and not from milder damage.
    EXPECT_EQ(plain_run.err, "Error in file GAME.dms : track data CRC error !\n\n");
    EXPECT_EQ(plain_run.status, 1);
}

// A byte of track 0 flipped, junk before track 1, track 3's header broken:
// t names every problem and every damaged track; u keeps what track 0
// decoded to and fills the lost track with zeros.
TEST_F(RecoverCli, EveryProblemOfAnArchiveIsListed) {
    // The two flips come before the insertion because their offsets count from an undamaged
    // layout; with the 97 bytes put in first, track 3's header would sit 97 bytes further on.
    Bytes a = archive_of({0, 1, 2, 3});
    a[HEADER + 20 + 7] ^= 0xFF;
    a[HEADER + 3 * RECORD + 18] ^= 0x01;
    a.insert(a.begin() + HEADER + RECORD, 97, 0xEE);
    put("GAME.dms", a);
    // The junk starts after track 0, at 56 + 5652 = 5708. Track 3 starts at 56 + 3 * 5652 + 97 =
    // 17109, and with its header unusable the whole record of 5652 bytes is passed over.
    const std::string report =
        "Track 0 : data CRC error, decoded anyway\n"
        "Track 0 : checksum error after unpacking, decoded bytes kept\n"
        "Skipped 97 bytes at offset 5708\n"
        "Skipped 5652 bytes at offset 17109\n"
        "Track 3 : missing, filled with zeros\n";
    const auto t = vrax({"-r", "t", "GAME"});
    EXPECT_EQ(t.err, report + "File GAME.dms can be recovered with 2 damaged tracks: 0 3\n\n");
    EXPECT_EQ(t.status, 2);
    // t gives the same report as u but must leave no image behind. This has to be checked before u
    // runs, as u creates that very file.
    EXPECT_FALSE(fs::exists(dir / "GAME.adf"));

    const auto u = vrax({"-r", "u", "GAME"});
    EXPECT_EQ(u.err, report + "File GAME.dms was unpacked to GAME.adf with 2 damaged tracks: 0 3\n\n");
    EXPECT_EQ(u.status, 2);
    // Track 3 is all zeros, and byte 7 of track 0 keeps its flip because the data was stored
    // plain.
    Bytes image = concat({image_of({0, 1, 2}), Bytes(SIZE, 0)});
    image[7] ^= 0xFF;
    EXPECT_EQ(read_file(dir / "GAME.adf"), image);
}

TEST_F(RecoverCli, DamageThatLosesNoTrack) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string report;
    };
    // In reverse order track 3 comes first and draws no line; only the lower numbers after it
    // count as out of order. For the double, the second track 1 is the record at index 3, hence
    // offset 56 + 3 * 5652 = 17012.
    const Case cases[] = {
        {"reverse order", archive_of({3, 2, 1, 0}),
         "Track 2 : stored out of order, placed by its number\n"
         "Track 1 : stored out of order, placed by its number\n"
         "Track 0 : stored out of order, placed by its number\n"},
        {"stored twice", archive_of({0, 1, 2, 1, 3}), "Track 1 : stored twice, copy at offset 17012 not used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("GAME.dms", c.archive);
        const auto r = vrax({"-r", "u", "GAME"});
        EXPECT_EQ(r.err, c.report + "File GAME.dms was unpacked to GAME.adf with no damaged track\n\n");
        // Status 2 with no damaged track: the full image came out, but the archive still needed
        // recovery to give it.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(dir / "GAME.adf"), image_of({0, 1, 2, 3}));
    }
}

// What is in front of the first track: a broken header is shown, not
// followed; junk before the header is passed over and told.
TEST_F(RecoverCli, DamageBeforeTheFirstTrack) {
    Bytes header_broken = archive_of({0, 1, 2, 3});
    header_broken[17] ^= 0x02;  // lowest track 2, CRC broken
    // Without a usable header the expected disk is 80 tracks long, so the four stored tracks leave
    // 80 - 4 = 76 missing, although archive_of meant only tracks 0 to 3.
    std::string missing_after = "Tracks 4 to 79 : missing, filled with zeros\n";
    std::string listed_after;
    // The closing line names each lost track on its own, " 4 5" up to " 79", while the report
    // above it folds them into one range.
    for (int n = 4; n < 80; ++n) listed_after.append(" ").append(std::to_string(n));
    Bytes image = image_of({0, 1, 2, 3});
    // The zero fill uses the size of the stored tracks, so the image ends at 80 * 5632 = 450560
    // bytes.
    image.resize(80 * SIZE, 0);

    put("GAME.dms", header_broken);
    const auto h = vrax({"-r", "u", "GAME"});
    EXPECT_EQ(h.err, "Archive header : CRC error, not trusted; tracks placed by their numbers\n" + missing_after +
                         "File GAME.dms was unpacked to GAME.adf with 76 damaged tracks:" + listed_after + "\n\n");
    EXPECT_EQ(h.status, 2);
    EXPECT_EQ(read_file(dir / "GAME.adf"), image);

    // The mail line is 19 characters and the two line ends add 4, which gives the 23 bytes
    // reported. The header behind it is intact, so the disk keeps its four tracks and nothing
    // counts as missing.
    put("GAME.dms", concat({bytes_of("Received: from mail\r\n\r\n"), archive_of({0, 1, 2, 3})}));
    const auto j = vrax({"-r", "u", "GAME"});
    EXPECT_EQ(j.err, "Skipped 23 bytes at offset 0\nFile GAME.dms was unpacked to GAME.adf with no damaged track\n\n");
    EXPECT_EQ(j.status, 2);
    EXPECT_EQ(read_file(dir / "GAME.adf"), image_of({0, 1, 2, 3}));

    Bytes headerless = archive_of({0, 1, 2, 3});
    // Removing exactly the 56 header bytes leaves the first track header at offset 0.
    headerless.erase(headerless.begin(), headerless.begin() + 56);
    put("GAME.dms", headerless);
    const auto n = vrax({"-r", "t", "GAME"});
    EXPECT_EQ(n.err, "No archive header : rebuilt from the track headers\n" + missing_after +
                         "File GAME.dms can be recovered with 76 damaged tracks:" + listed_after + "\n\n");
    EXPECT_EQ(n.status, 2);

    // With neither an archive header nor a track header to find, -r has nothing to rebuild from,
    // and the result is a failure with status 1, not a recovery with status 2.
    put("GAME.dms", sample_bytes(3000, 5));
    const auto x = vrax({"-r", "t", "GAME"});
    EXPECT_EQ(x.err, "File GAME.dms is not a DMS archive !\n\n");
    EXPECT_EQ(x.status, 1);
}

TEST_F(RecoverCli, StandardStreams) {
    const Bytes damaged = flipped();
    const auto u = vrax({"-r", "u", "stdin", "+stdout"}, text_of(damaged));
    // The image shares standard output with nothing else, so it must match byte for byte; the
    // reports go to standard error.
    EXPECT_EQ(u.out, text_of(flipped_image()));
    EXPECT_EQ(u.err, FLIPPED_REPORT + "Data from stdin was unpacked to stdout with 1 damaged track: 2\n\n");
    EXPECT_EQ(u.status, 2);

    const auto t = vrax({"-r", "t", "stdin"}, text_of(damaged));
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, FLIPPED_REPORT + "Data from stdin can be recovered with 1 damaged track: 2\n\n");
    EXPECT_EQ(t.status, 2);
}

TEST_F(RecoverCli, QuietAndVerbose) {
    put("GAME.dms", flipped());
    const auto q = vrax({"-q", "-r", "u", "GAME"});
    // Quiet also drops the recovery reports, which leaves status 2 as the only sign that the image
    // holds damage.
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(read_file(dir / "GAME.adf"), flipped_image());

    const auto v = vrax({"-v", "-r", "u", "GAME", "+v.adf"});
    // The image is written once the whole archive has been read: the marks
    // follow the reports.
    EXPECT_EQ(v.err, "Unpacking file GAME.dms to v.adf\n" + FLIPPED_REPORT +
                         "####\nFile GAME.dms was unpacked to v.adf with 1 damaged track: 2\n\n");
    EXPECT_EQ(v.status, 2);
}

// 2 when some archive needed -r and none failed; 1 as soon as one failed.
TEST_F(RecoverCli, ExitStatusOverSeveralArchives) {
    put("GOOD.dms", archive_of({0, 1, 2, 3}));
    put("BAD.dms", flipped());
    put("NOTDMS.dms", bytes_of(std::string(100, 'x')));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The worst result is not the highest number: 1 beats 2 whether the failing archive comes
    // last, as NOTDMS does, or first, as MISSING does. A clean archive after a damaged one does
    // not bring 2 back to 0.
    const Case cases[] = {
        {{"-r", "t", "GOOD", "GOOD"}, 0},
        {{"-r", "t", "GOOD", "BAD", "GOOD"}, 2},
        {{"-r", "t", "BAD", "NOTDMS"}, 1},
        {{"-r", "t", "MISSING", "BAD"}, 1},
        {{"-q", "-r", "u", "BAD", "GOOD"}, 2},
    };
    for (const Case& c : cases) {
        const auto r = vrax(c.args);
        // The message reads args[2] and args[3], so a new case needs at least four words.
        EXPECT_EQ(r.status, c.status) << c.args[2] << " " << c.args[3];
    }
    // A failure does not end the run: each archive gets its own lines, in the order of the command
    // line.
    const auto r = vrax({"-r", "t", "BAD", "NOTDMS", "MISSING"});
    EXPECT_EQ(r.err, FLIPPED_REPORT + "File BAD.dms can be recovered with 1 damaged track: 2\n\n" +
                         "File NOTDMS.dms is not a DMS archive !\n\n" + "Can't open MISSING.dms for reading !\n\n");
}

TEST_F(RecoverCli, ArchivesThatFailOutright) {
    std::uint16_t key = key_of("right");
    const Bytes one_track = concat({make_archive_header({.info_flags = 0x0002, .highest_track = 0}),
                                    encrypted_track(0, plain(0), key, 1)});
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> options;
        std::string err;
    };
    // Even with -r these end with status 1. The cut header holds 10 bytes, fewer than the 56 of a
    // header, and so is told as an early end and not as a file of another kind.
    const Case cases[] = {
        {"no disk track", make_archive_header({}), {}, "Error in file A.dms : track header not found !\n\n"},
        {"encrypted, no password", one_track, {}, "Can't process file A.dms : file is encrypted !\n\n"},
        // The problems met before the walk gave up are told all the same.
        {"wrong password", one_track, {"-p", "wrong"},
         "Track 0 : checksum error after unpacking, decoded bytes kept\n"
         "Error unpacking file A.dms . The password is probably wrong.\n\n"},
        {"cut header", Bytes(10, 'D'), {}, "Error reading file A.dms : unexpected end of file !\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("A.dms", c.archive);
        for (const char* command : {"t", "u"}) {
            // The case's own options go in front of -r, because options must stand before the
            // command letter.
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-r", command, "A"});
            const auto r = vrax(args);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, 1);
            // No image may appear, not even for the wrong password, where track 0 was decoded
            // before the archive was given up.
            EXPECT_FALSE(fs::exists(dir / "A.adf"));
        }
    }
    // The loop left the cut header in A.dms, so the encrypted archive has to be written again.
    // With the right password it is clean, and -r returns 0.
    put("A.dms", one_track);
    const auto right = vrax({"-p", "right", "-r", "u", "A"});
    EXPECT_EQ(right.err, "File A.dms was correctly unpacked to A.adf\n\n");
    EXPECT_EQ(right.status, 0);
}

// The image is created only once the archive has been read; an image that
// cannot be created fails the archive, and the archive itself is never
// written over.
TEST_F(RecoverCli, ImageThatCannotBeWritten) {
    put("GAME.dms", flipped());
    // The first output lies in a folder that does not exist, the second is the archive being read.
    // In both the reports come first, as the image is opened only after reading.
    for (const char* output : {"nodir/x.adf", "GAME.dms"}) {
        SCOPED_TRACE(output);
        const auto r = vrax({"-r", "u", "GAME", std::string("+") + output});
        EXPECT_EQ(r.err, FLIPPED_REPORT + "Can't open " + output + " for writing !\n\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "GAME.dms"), flipped());
    }
}

// v, f, d and b take -r and do what they do without it.
TEST_F(RecoverCli, ViewsAndTextsAreUnchanged) {
    Bytes a = flipped();
    // The extra track, numbered 80, lies beyond the disk's last possible track, 79, and holds
    // text, so the text commands have something to work on besides the damaged disk data.
    a = concat({a, stored_track(80, bytes_of("FILEID text\n"))});
    put("GAME.dms", a);
    for (const char* command : {"v", "f", "d", "b"}) {
        SCOPED_TRACE(command);
        RunOptions o;
        o.cwd = dir.path().string();
        o.env = {{"TZ", "UTC"}};
        // Both runs share one set of options, so -r is the only difference between them. The
        // damage is left in to show that it changes nothing here either.
        const auto with = run_vrax({"-r", command, "GAME"}, o);
        const auto without = run_vrax({command, "GAME"}, o);
        EXPECT_EQ(with.out, without.out);
        EXPECT_EQ(with.err, without.err);
        EXPECT_EQ(with.status, without.status);
    }
}

// A real disk stored track by track, with one track's data damaged and the
// next track gone: t and u name both, and u gives the full disk with every
// other track as it was.
TEST_F(RecoverCli, RealDiskWithADamagedAndAMissingTrack) {
    const fs::path path = fs::path(VRAX_REAL_ADF_DIR) / "adflib-testofs.adf";
    if (!fs::exists(path)) GTEST_SKIP() << "no real disks in " VRAX_REAL_ADF_DIR;
    const Bytes disk = read_file(path.string());
    constexpr std::size_t TRACK = 11264;
    // The track arithmetic below holds only for a disk of 80 * 11264 = 901120 bytes; another size
    // would make the slices run past the end or miss data.
    ASSERT_EQ(disk.size(), 80 * TRACK);
    auto track = [&](std::size_t n) {
        return Bytes(disk.begin() + static_cast<std::ptrdiff_t>(n * TRACK),
                     disk.begin() + static_cast<std::ptrdiff_t>((n + 1) * TRACK));
    };
    // Track 40 holds the root block.
    constexpr std::size_t FLIPPED = 40, REMOVED = 41, AT = 100;
    Bytes archive = make_archive_header({.lowest_track = 0, .highest_track = 79});
    for (std::size_t n = 0; n < 80; ++n) {
        if (n == REMOVED) continue;
        Bytes record = stored_track(static_cast<std::int16_t>(n), track(n), 0, 0x00);
        // The flip skips the 20-byte track header, so it hits byte AT of the data, the same byte
        // that is flipped in the expected track further down.
        if (n == FLIPPED) record[20 + AT] ^= 0xFF;
        archive = concat({archive, record});
    }
    put("DISK.dms", archive);
    const std::string report =
        "Track 40 : data CRC error, decoded anyway\n"
        "Track 40 : checksum error after unpacking, decoded bytes kept\n"
        "Track 41 : missing, filled with zeros\n";

    const auto t = vrax({"-r", "t", "DISK"});
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, report + "File DISK.dms can be recovered with 2 damaged tracks: 40 41\n\n");
    EXPECT_EQ(t.status, 2);
    EXPECT_FALSE(fs::exists(dir / "DISK.adf"));

    const auto u = vrax({"-r", "u", "DISK"});
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, report + "File DISK.dms was unpacked to DISK.adf with 2 damaged tracks: 40 41\n\n");
    EXPECT_EQ(u.status, 2);
    const Bytes image = read_file(dir / "DISK.adf");
    // This has to be an ASSERT: the loop below slices the image by track and would read past the
    // end of a short one.
    ASSERT_EQ(image.size(), disk.size());
    for (std::size_t n = 0; n < 80; ++n) {
        const Bytes placed(image.begin() + static_cast<std::ptrdiff_t>(n * TRACK),
                           image.begin() + static_cast<std::ptrdiff_t>((n + 1) * TRACK));
        Bytes expected = n == REMOVED ? Bytes(TRACK, 0) : track(n);
        if (n == FLIPPED) expected[AT] ^= 0xFF;  // stored as it is: the damage stays in the image
        // Comparing track by track lets a failure name the track that differs.
        EXPECT_TRUE(placed == expected) << "track " << n;
    }
}

// Gives the full path of the first match, /usr/bin before /bin, or an empty string when there is
// none; the caller must check for that before running it.
std::string find_program(const char* name) {
    for (const char* folder : {"/usr/bin", "/bin"})
        if (fs::exists(fs::path(folder) / name)) return (fs::path(folder) / name).string();
    return "";
}

TEST_F(RecoverCli, GzipGetsTheRecoveredImage) {
    const std::string gzip = find_program("gzip");
    if (gzip.empty()) GTEST_SKIP() << "no gzip";
    put("GAME.dms", flipped());
    RunOptions o;
    o.cwd = dir.path().string();
    o.env = {{"TMPDIR", dir.path().string()}};
    const auto r = run_vrax({"-r", "z", "GAME"}, o);
    EXPECT_EQ(r.err, FLIPPED_REPORT + "File GAME.dms was converted to GAME.adz with 1 damaged track: 2\n\n");
    EXPECT_EQ(r.status, 2);
    // The test compares what gzip unpacks, not the .adz bytes, since the same data can be
    // compressed to different files.
    const auto unzipped = run_program(gzip, {"-dc", dir / "GAME.adz"});
    EXPECT_EQ(unzipped.out, text_of(flipped_image()));
}

// The sample disk without one of its empty tracks still gives its files.
TEST_F(RecoverCli, ReaddiskGetsTheRecoveredImage) {
#ifndef READDISK_BINARY
    GTEST_SKIP() << "readdisk is not part of this build";
#else
    Bytes sample = read_file(std::string(VRAX_SOURCE_DIR) + "/examples/sample.dms");
    // Walks the records by their headers: bytes 2 and 3 hold the track number, high byte first,
    // and bytes 6 and 7 the length of the stored data. A length of 0x16 0x00 is 5632, a step of
    // 5652. The bound keeps these reads inside the file.
    std::size_t at = HEADER;
    while (at + 20 <= sample.size() && !(sample[at + 2] == 0 && sample[at + 3] == 70))
        at += 20 + (static_cast<std::size_t>(sample[at + 6]) << 8 | sample[at + 7]);
    // If track 70 was not found, `at` has run to where no full header fits, and this stops the
    // test before the erase uses it.
    ASSERT_LT(at + 20, sample.size());
    const std::size_t length = 20 + (static_cast<std::size_t>(sample[at + 6]) << 8 | sample[at + 7]);
    sample.erase(sample.begin() + static_cast<std::ptrdiff_t>(at),
                 sample.begin() + static_cast<std::ptrdiff_t>(at + length));
    put("sample.dms", sample);
    const auto r = extract({"sample", "+files"});
    EXPECT_EQ(r.err, "Track 70 : missing, filled with zeros\n"
                     "The files were extracted from sample.dms with 1 damaged track: 70\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_text(dir / "files/s/startup-sequence"), "echo \"Hello from the sample disk\"\n");
#endif
}

// FFS data blocks carry no checksum: only the list of damaged blocks that
// vrax hands readdisk keeps a file on a damaged track from being written
// wrong without a word.
TEST_F(RecoverCli, ReaddiskIsToldTheDamagedBlocks) {
#ifndef READDISK_BINARY
    GTEST_SKIP() << "readdisk is not part of this build";
#else
    readdisk::test::AdfWriter disk(1);  // FFS
    const Bytes first = sample_bytes(60000, 31, true), second = sample_bytes(30000, 32, true);
    const std::uint32_t first_file = disk.add_file(disk.root(), "first", first);
    disk.add_file(disk.root(), "second", second);
    const Bytes image = disk.image();
    // A track in the middle of the first file, which holds neither header.
    const int hit = static_cast<int>(disk.data_blocks(first_file)[60] / 22);
    // The expected messages name track 2 and its blocks, so a writer that laid the file out
    // differently has to stop the test here.
    ASSERT_EQ(hit, 2);
    Bytes archive = make_archive_header({.lowest_track = 0, .highest_track = 79});
    std::size_t hit_at = 0;
    for (int n = 0; n < 80; ++n) {
        // Taken before the record is appended, so it is the offset of the damaged track's header.
        if (n == hit) hit_at = archive.size();
        const Bytes track(image.begin() + n * 11264, image.begin() + (n + 1) * 11264);
        archive = concat({archive, stored_track(static_cast<std::int16_t>(n), track, 0, 0x00)});
    }
    // Byte 3000 lies in the sixth block of the track, block 49 of the disk, yet the message names
    // block 44, the track's first (2 * 22): a bad track marks all its blocks, not just the one
    // hit.
    archive[hit_at + 20 + 3000] ^= 0x01;
    put("FFS.dms", archive);
    const auto r = extract({"FFS", "+files"});
    EXPECT_EQ(r.err, "Track 2 : data CRC error, decoded anyway\n"
                     "Track 2 : checksum error after unpacking, decoded bytes kept\n"
                     "readdisk: skipping first: data block 41 (block 44) is marked damaged\n"
                     "Can't extract files from FFS.dms : readdisk failed !\n\n");
    // One skipped file makes the whole extraction a failure with status 1, but the undamaged
    // second file is still written in full.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "files/first"));
    EXPECT_EQ(read_file(dir / "files/second"), second);
#endif
}

}  // namespace
}  // namespace vrax::test
