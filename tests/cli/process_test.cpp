// Archive and track processing: result codes, clean endings, which tracks u writes.
#include <gtest/gtest.h>

#include "cli/archive_run.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

// A session for one test.
class Session {
public:
    Session() : session_(vrax_session_new()) {}
    ~Session() { vrax_session_free(session_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    vrax_session* get() const { return session_; }

private:
    vrax_session* session_;
};

constexpr std::size_t HEADER = 56;
constexpr std::size_t TRACK_HEAD = 20;

Bytes disk_track(std::int16_t number, std::size_t size, std::uint32_t seed, std::uint8_t mode = 0) {
    return stored_track(number, sample_bytes(size, seed, true), mode);
}

// A small archive: header and two disk tracks of 3000 bytes.
Bytes base_archive() {
    return concat({make_archive_header({}), disk_track(0, 3000, 1), disk_track(1, 3000, 2, 1)});
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

struct Outcome {
    vrax_result rc;
    Bytes image;
};

Outcome process(const Bytes& archive, Command command, const char* password = nullptr) {
    TempDir dir;
    write_file(dir / "a.dms", archive);
    Session run;
    ArchiveRequest req;
    req.command = command;
    req.password = password;
    const std::string out = dir / "a.adf";
    Outcome o;
    o.rc = process_archive(run.get(), (dir / "a.dms").c_str(), out.c_str(), req).result;
    o.image = read_file(out);
    return o;
}

struct FailureCase {
    const char* what;
    Bytes archive;
    vrax_result test_rc;    // for t
    vrax_result unpack_rc;  // for u
};

Bytes with(Bytes b, std::size_t at, std::uint16_t v, bool fix_track_crc_at = false, std::size_t track_at = 0) {
    put16(b, at, v);
    if (fix_track_crc_at) fix_track_header_crc(b, track_at);
    return b;
}

std::vector<FailureCase> failure_cases() {
    const Bytes base = base_archive();
    const std::size_t t1 = HEADER + TRACK_HEAD + 3000;  // offset of the second track header
    std::vector<FailureCase> c;
    c.push_back({"empty_input", {}, VRAX_SHORT_READ, VRAX_SHORT_READ});
    c.push_back({"header_cut", Bytes(base.begin(), base.begin() + 55), VRAX_SHORT_READ, VRAX_SHORT_READ});
    c.push_back({"bad_magic", with(base, 0, 0x444E), VRAX_NOT_DMS, VRAX_NOT_DMS});
    c.push_back({"header_crc", with(base, 30, 0x1234), VRAX_HEADER_CRC, VRAX_HEADER_CRC});
    c.push_back({"track_header_cut", Bytes(base.begin(), base.begin() + t1 + 19), VRAX_SHORT_READ, VRAX_SHORT_READ});
    c.push_back({"track_header_one_byte", concat({base, Bytes{'T'}}), VRAX_SHORT_READ, VRAX_SHORT_READ});
    c.push_back({"track_header_crc", with(base, t1 + 4, 0x0101), VRAX_TRACK_HEADER_CRC, VRAX_TRACK_HEADER_CRC});
    c.push_back({"plength_32001", with(base, t1 + 6, 32001, true, t1), VRAX_TRACK_TOO_BIG, VRAX_TRACK_TOO_BIG});
    c.push_back({"rlength_32001", with(base, t1 + 8, 32001, true, t1), VRAX_TRACK_TOO_BIG, VRAX_TRACK_TOO_BIG});
    c.push_back({"ulength_32001", with(base, t1 + 10, 32001, true, t1), VRAX_TRACK_TOO_BIG, VRAX_TRACK_TOO_BIG});
    c.push_back({"data_cut", Bytes(base.begin(), base.end() - 1), VRAX_SHORT_READ, VRAX_SHORT_READ});
    Bytes data_crc = base;
    data_crc[t1 + TRACK_HEAD + 5] ^= 0x40;
    c.push_back({"data_crc", data_crc, VRAX_TRACK_DATA_CRC, VRAX_TRACK_DATA_CRC});
    c.push_back({"usum", with(base, t1 + 14, 0x0BAD, true, t1), VRAX_OK, VRAX_CHECKSUM});
    Bytes mode7 = base;
    mode7[t1 + 13] = 7;
    fix_track_header_crc(mode7, t1);
    c.push_back({"unknown_mode", mode7, VRAX_OK, VRAX_UNKNOWN_MODE});
    // A SIMPLE track whose run passes the track's length.
    TrackFields f;
    f.number = 2;
    f.Ulength = 3000;
    f.Cmode = 1;
    c.push_back({"run_overflow", concat({base, make_track(f, {0x90, 0xFF, 0x41, 0x0B, 0xB9})}), VRAX_OK,
                 VRAX_UNPACK_ERROR});
    HeaderFields fms;
    fms.disk_type = 7;
    c.push_back({"fms_archive", concat({make_archive_header(fms), disk_track(0, 3000, 1)}), VRAX_FMS_ARCHIVE,
                 VRAX_FMS_ARCHIVE});
    return c;
}

class ProcessFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ProcessFailure, TestAndUnpackGiveTheirCodes) {
    const auto& c = GetParam();
    EXPECT_EQ(process(c.archive, CMD_TEST).rc, c.test_rc);
    EXPECT_EQ(process(c.archive, CMD_UNPACK).rc, c.unpack_rc);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ProcessEnding, CleanEndings) {
    const Bytes base = base_archive();
    const Bytes image = concat({sample_bytes(3000, 1, true), sample_bytes(3000, 2, true)});
    // The input ends at a track header; or a block that is not "TR" follows,
    // with anything behind it.
    Bytes not_tr(20, 'x');
    Bytes trailing_tr = concat({base, bytes_of("TX"), Bytes(518, 0xFF)});
    for (const Bytes& a : {base, concat({base, not_tr}), trailing_tr, concat({base, not_tr, bytes_of("TR")})}) {
        const auto t = process(a, CMD_TEST);
        EXPECT_EQ(t.rc, VRAX_OK);
        const auto u = process(a, CMD_UNPACK);
        EXPECT_EQ(u.rc, VRAX_OK);
        EXPECT_EQ(u.image, image);
    }
    // A block that begins "TR" must be a proper header.
    Bytes tr_junk = concat({base, bytes_of("TR"), Bytes(18, 0)});
    EXPECT_EQ(process(tr_junk, CMD_TEST).rc, VRAX_TRACK_HEADER_CRC);
}

TEST(ProcessEnding, HeaderAloneGivesEmptyImage) {
    const Bytes header = make_archive_header({});
    EXPECT_EQ(process(header, CMD_TEST).rc, VRAX_OK);
    const auto u = process(header, CMD_UNPACK);
    EXPECT_EQ(u.rc, VRAX_OK);
    EXPECT_TRUE(u.image.empty());
}

TEST(ProcessTracks, UnpackWritesDiskTracksAboveTwoKilobytesInStoredOrder) {
    const Bytes t5 = sample_bytes(2049, 5, true), t2 = sample_bytes(6000, 2), t79 = sample_bytes(11264, 79);
    const Bytes archive = concat({make_archive_header({}),
                                  stored_track(-1, bytes_of("banner\n")),
                                  stored_track(0, sample_bytes(1024, 9)),  // the 1024-byte track 0
                                  stored_track(5, t5, 1),
                                  stored_track(3, sample_bytes(2048, 3)),  // not above 2048
                                  stored_track(2, t2),
                                  stored_track(80, bytes_of("file id\n")),
                                  stored_track(-2, sample_bytes(4000, 4)),
                                  stored_track(81, sample_bytes(4000, 6)),
                                  stored_track(79, t79, 1)});
    const auto u = process(archive, CMD_UNPACK);
    EXPECT_EQ(u.rc, VRAX_OK);
    EXPECT_EQ(u.image, concat({t5, t2, t79}));
}

TEST(ProcessTracks, EmptyTrackAndFullSizeTrackPass) {
    TrackFields empty;
    empty.number = 40;
    const Bytes full = sample_bytes(32000, 8);
    const Bytes archive = concat({make_archive_header({}), make_track(empty, {}), stored_track(0, full)});
    const auto u = process(archive, CMD_UNPACK);
    EXPECT_EQ(u.rc, VRAX_OK);
    EXPECT_EQ(u.image, full);
}

TEST(ProcessTracks, NocompTakesUlengthBytesWhateverPlengthSays) {
    // Plength 3000 but Ulength 2500: the first 2500 stored bytes are the track.
    const Bytes stored = sample_bytes(3000, 12);
    const Bytes track(stored.begin(), stored.begin() + 2500);
    TrackFields f;
    f.number = 0;
    f.Ulength = 2500;
    f.USUM = sum16_of(track);
    const auto u = process(concat({make_archive_header({}), make_track(f, stored)}), CMD_UNPACK);
    EXPECT_EQ(u.rc, VRAX_OK);
    EXPECT_EQ(u.image, track);
}

TEST(ProcessTracks, FailureLeavesTracksWrittenBefore) {
    Bytes archive = concat({base_archive(), disk_track(2, 3000, 3)});
    const std::size_t t2 = base_archive().size();
    put16(archive, t2 + 14, 0);
    fix_track_header_crc(archive, t2);
    const auto u = process(archive, CMD_UNPACK);
    EXPECT_EQ(u.rc, VRAX_CHECKSUM);
    EXPECT_EQ(u.image, concat({sample_bytes(3000, 1, true), sample_bytes(3000, 2, true)}));
}

TEST(ProcessTracks, TestDecodesNothingButChecksEveryCrc) {
    // t passes a track whose data would not decode, but not one with a bad DCRC.
    TrackFields bad_mode;
    bad_mode.number = 0;
    bad_mode.Ulength = 4000;
    bad_mode.Cmode = 200;
    const Bytes archive = concat({make_archive_header({}), make_track(bad_mode, sample_bytes(100, 3))});
    EXPECT_EQ(process(archive, CMD_TEST).rc, VRAX_OK);
    EXPECT_EQ(process(archive, CMD_UNPACK).rc, VRAX_UNKNOWN_MODE);
}

TEST(ProcessOutput, FmsRefusedBeforeOutputIsCreated) {
    HeaderFields fms;
    fms.disk_type = 7;
    TempDir dir;
    write_file(dir / "a.dms", make_archive_header(fms));
    Session run;
    ArchiveRequest req;
    req.command = CMD_UNPACK;
    EXPECT_EQ(process_archive(run.get(), (dir / "a.dms").c_str(), (dir / "a.adf").c_str(), req).result, VRAX_FMS_ARCHIVE);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.adf"));
    EXPECT_EQ(process_archive(run.get(), (dir / "a.dms").c_str(), (dir / "no/such/dir.adf").c_str(), req).result,
              VRAX_FMS_ARCHIVE);
}

TEST(ProcessOutput, OpenFailures) {
    TempDir dir;
    write_file(dir / "a.dms", base_archive());
    Session run;
    ArchiveRequest req;
    req.command = CMD_UNPACK;
    EXPECT_EQ(process_archive(run.get(), (dir / "missing.dms").c_str(), (dir / "x.adf").c_str(), req).result, VRAX_OPEN_INPUT);
    std::filesystem::create_directory(dir.path() / "folder.dms");
    EXPECT_EQ(process_archive(run.get(), (dir / "folder.dms").c_str(), (dir / "x.adf").c_str(), req).result, VRAX_OPEN_INPUT);
    EXPECT_EQ(process_archive(run.get(), (dir / "a.dms").c_str(), (dir / "no/x.adf").c_str(), req).result, VRAX_OPEN_OUTPUT);
    EXPECT_EQ(process_archive(run.get(), (dir / "a.dms").c_str(), (dir / "a.dms").c_str(), req).result, VRAX_OPEN_OUTPUT);
    EXPECT_EQ(read_file(dir / "a.dms"), base_archive());
}

// The image goes to a stream the caller opened, which stays open; for every
// command word the call unpacks.
TEST(ProcessOutput, IntoAStreamTheCallerOpened) {
    TempDir dir;
    write_file(dir / "a.dms", base_archive());
    Session run;
    ArchiveRequest req;
    req.command = CMD_TEST;
    std::FILE* image = std::fopen((dir / "image").c_str(), "wb");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(std::fputs("kept ", image), 1);
    EXPECT_EQ(process_archive_into(run.get(), (dir / "a.dms").c_str(), image, req).result, VRAX_OK);
    EXPECT_EQ(std::fputs("and open", image), 1);
    ASSERT_EQ(std::fclose(image), 0);
    const Bytes expected = concat({bytes_of("kept "), sample_bytes(3000, 1, true), sample_bytes(3000, 2, true),
                                   bytes_of("and open")});
    EXPECT_EQ(read_file(dir / "image"), expected);

    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(process_archive_into(run.get(), (dir / "a.dms").c_str(), full, req).result, VRAX_WRITE_ERROR);
    std::fclose(full);
}

TEST(ProcessMessages, VerboseMarksOnlyWrittenTracksAndEndTheLineOnFailure) {
    TempDir dir;
    Bytes archive = concat({make_archive_header({}), disk_track(0, 3000, 1), stored_track(80, bytes_of("x\n")),
                            disk_track(1, 3000, 2)});
    write_file(dir / "ok.dms", archive);
    archive.back() ^= 1;
    write_file(dir / "bad.dms", archive);
    RunOptions o;
    o.cwd = dir.path().string();
    const auto r = run_vrax({"-v", "u", "ok", "bad"}, o);
    EXPECT_EQ(r.err,
              "Unpacking file ok.dms to ok.adf\n##\nFile ok.dms was correctly unpacked to ok.adf\n\n"
              "Unpacking file bad.dms to bad.adf\n#\nError in file bad.dms : track data CRC error !\n\n");
    EXPECT_EQ(r.status, 1);
}

struct MessageCase {
    const char* what;
    Bytes archive;
    std::vector<std::string> args;
    std::string err;
};

TEST(ProcessMessages, ResultMessagesAreExact) {
    const Bytes base = base_archive();
    const std::size_t t1 = HEADER + TRACK_HEAD + 3000;
    Bytes usum = with(base, t1 + 14, 1, true, t1);
    TrackFields f;
    f.number = 2;
    f.Ulength = 3000;
    f.Cmode = 1;
    const Bytes overflow = concat({base, make_track(f, {0x90, 0xFF, 0x41, 0x0B, 0xB9})});
    Bytes mode9 = base;
    mode9[t1 + 13] = 9;
    fix_track_header_crc(mode9, t1);
    HeaderFields fms;
    fms.disk_type = 7;
    const std::string hint =
        "This file seems ok, but the unpacking failed.\n"
        "This can be caused by a bug in Vrax. Please contact the author\n\n";
    const std::vector<MessageCase> cases = {
        {"short", Bytes(10, 0), {"t", "A"}, "Error reading file A.dms : unexpected end of file !\n\n"},
        {"magic", with(base, 2, 0), {"t", "A"}, "File A.dms is not a DMS archive !\n\n"},
        {"crc", with(base, 40, 7), {"t", "A"}, "Error in file A.dms : header CRC error !\n\n"},
        {"thcrc", with(base, t1 + 2, 9), {"t", "A"}, "Error in file A.dms : track header CRC error !\n\n"},
        {"big", with(base, t1 + 6, 40000, true, t1), {"t", "A"}, "Error in file A.dms : track too big !\n\n"},
        {"dcrc", with(base, t1 + 16, 1, true, t1), {"t", "A"}, "Error in file A.dms : track data CRC error !\n\n"},
        {"usum", usum, {"u", "A"}, "Error in file A.dms : checksum error after unpacking !\n" + hint},
        {"unpack", overflow, {"u", "A"}, "Error in file A.dms : error unpacking !\n" + hint},
        {"mode", mode9, {"u", "A"}, "Error in file A.dms : unknown compression mode used !\n\n"},
        {"fms", concat({make_archive_header(fms)}), {"t", "A"},
         "Error in file A.dms : this file is not really a compressed disk image, but an FMS archive !\n\n"},
        {"open_out", base, {"u", "A", "+no/dir/x.adf"}, "Can't open no/dir/x.adf for writing !\n\n"},
        {"open_in", base, {"t", "B"}, "Can't open B.dms for reading !\n\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "A.dms", c.archive);
        RunOptions o;
        o.cwd = dir.path().string();
        const auto r = run_vrax(c.args, o);
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
    }
}

}  // namespace
}  // namespace vrax::test
