// Images that grow past what may be written: the disk image limit of the
// temporary image, and a file-size limit (ulimit -f) on any image.
#include "cli/tool_test_env.h"
#include "cli/image_limits.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FULL_TRACK = 32000;

// A 20-byte track that stores nothing and unpacks (NOCOMP) to `Ulength`
// bytes of the packed buffer: its own header, then zeros once an earlier
// track has cleared the buffer. Its USUM is then the sum of its header
// bytes, which include the USUM; the unused Rlength is varied until the two
// agree.
Bytes empty_track(std::uint16_t Ulength) {
    TrackFields f;
    f.Ulength = Ulength;
    for (f.Rlength = 0; f.Rlength <= FULL_TRACK; ++f.Rlength) {
        for (std::uint32_t usum = 0; usum <= 20 * 255; ++usum) {
            f.USUM = static_cast<std::uint16_t>(usum);
            const Bytes track = make_track(f, {});
            if (sum16_of(track) == usum) return track;
        }
    }
    ADD_FAILURE() << "no track found";
    return {};
}

// An archive whose image is `full_tracks` tracks of 32000 bytes and then one
// of `last` bytes (none when 0), in 20 bytes a track.
Bytes expanding_archive(std::size_t full_tracks, std::uint16_t last = 0) {
    // Not part of the image (too short); clears the packed buffer.
    Bytes archive = concat({make_archive_header({}), stored_track(0, Bytes(56, 0))});
    const Bytes full = empty_track(FULL_TRACK);
    archive.reserve(archive.size() + (full_tracks + 1) * full.size());
    for (std::size_t i = 0; i < full_tracks; ++i) archive.insert(archive.end(), full.begin(), full.end());
    if (last != 0) archive = concat({archive, empty_track(last)});
    return archive;
}

class SizeLimits : public ToolTestEnv {
protected:
    void SetUp() override {
        // One track past the limit, and exactly the limit.
        const std::size_t tracks_below = MAX_DISK_IMAGE_SIZE / FULL_TRACK;
        write_file(cwd / "OVER.dms", expanding_archive(tracks_below + 1));
        write_file(cwd / "EXACT.dms",
                   expanding_archive(tracks_below, static_cast<std::uint16_t>(MAX_DISK_IMAGE_SIZE % FULL_TRACK)));
        image = concat({sample_bytes(4096, 1), sample_bytes(5000, 2)});
        write_file(cwd / "SMALL.dms",
                   concat({make_archive_header({}), stored_track(0, Bytes(image.begin(), image.begin() + 4096)),
                           stored_track(1, Bytes(image.begin() + 4096, image.end()))}));
        // Twenty tracks of 11264 bytes: 225 KB.
        Bytes big = make_archive_header({});
        for (std::int16_t t = 0; t < 20; ++t) big = concat({big, stored_track(t, sample_bytes(11264, 50u + t))});
        write_file(cwd / "BIG.dms", big);
    }

    // vrax under a file-size limit of 100 blocks (51200 or 102400 bytes,
    // by the shell's block size): between SMALL's image and BIG's.
    RunOutput vrax_with_file_limit(const std::vector<std::string>& args) {
        std::vector<std::string> words{"-c", "ulimit -f 100 && exec \"$0\" \"$@\"", VRAX_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        return run_program("/bin/sh", words, tool_options());
    }

    Bytes image;
};

// The disk image limit --------------------------------------------------------

TEST_F(SizeLimits, TemporaryImagePastTheLimitIsRefusedAndNoToolRuns) {
    install_recorder("gzip");
    install_recorder("readdisk");
    const char* const err = "Error : can't write to file Temporary file  !\n\n";
    for (const auto& args : {std::vector<std::string>{"x", "OVER"}, {"z", "OVER"}, {"z", "OVER", "+stdout"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const auto r = vrax(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
        expect_no_temp_left();
    }
    const auto quiet = vrax({"-q", "x", "OVER"});
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_FALSE(tool_was_run());
    EXPECT_FALSE(fs::exists(cwd / "OVER.adz"));
    expect_no_temp_left();
}

TEST_F(SizeLimits, TemporaryImageOfExactlyTheLimitReachesTheTool) {
    install_tool("readdisk", "wc -c < \"$1\" > '" + log + "'\n");
    const auto r = vrax({"x", "EXACT"});
    EXPECT_EQ(r.err, "The files were correctly extracted from EXACT.dms\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(log), std::vector<std::string>{std::to_string(MAX_DISK_IMAGE_SIZE)});
    expect_no_temp_left();
}

TEST_F(SizeLimits, UnpackingToANamedFileHasNoLimit) {
    const auto r = vrax({"u", "OVER", "+/dev/null"});
    EXPECT_EQ(r.err, "File OVER.dms was correctly unpacked to /dev/null\n\n");
    EXPECT_EQ(r.status, 0);
}

// A file-size limit -----------------------------------------------------------

TEST_F(SizeLimits, FileSizeLimitIsAWriteErrorAndTheRunGoesOn) {
    const auto r = vrax_with_file_limit({"u", "BIG", "+big.adf", "SMALL", "+small.adf"});
    EXPECT_EQ(r.err,
              "Error : can't write to file big.adf  !\n\n"
              "File SMALL.dms was correctly unpacked to small.adf\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(cwd / "small.adf"), image);
}

TEST_F(SizeLimits, FileSizeLimitOnTheTemporaryImageRunsNoToolAndLeavesNothing) {
    install_recorder("readdisk");
    const auto r = vrax_with_file_limit({"x", "BIG", "SMALL"});
    EXPECT_EQ(r.err,
              "Error : can't write to file Temporary file  !\n\n"
              "The files were correctly extracted from SMALL.dms\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(copy), image);
    expect_no_temp_left();
}

TEST_F(SizeLimits, ToolsGetTheFileSizeSignalBack) {
    // A tool that passes the limit is ended by SIGXFSZ, as it would be
    // when started from the shell.
    install_tool("readdisk", "head -c 200000 /dev/zero > '" + (records / "out") + "'\necho $? > '" + log + "'\n");
    const auto r = vrax_with_file_limit({"x", "SMALL"});
    EXPECT_EQ(lines_of(log), std::vector<std::string>{std::to_string(128 + SIGXFSZ)});
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace vrax::test
