// What readdisk reads and what it is asked for: DMS archives opened directly
// (the recovery walk for damaged ones, their damaged tracks' blocks taken as
// damaged), the standard input, volume information (-i), chosen paths, one
// file to the standard output (-c), and options only before IMAGE.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "readdisk/image.h"
#include "readdisk/load.h"
#include "file_tree.h"
#include "sample_disk.h"
#include "support/archive_builder.h"

namespace readdisk::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using vrax::test::RunOutput;

// 22 blocks of 512 bytes; 80 such tracks make the 901120 bytes, or 1760 blocks, of a
// double-density disk.
constexpr std::size_t TRACK = 11264;  // 22 blocks

// Runs the built program as a child process, with `input` as its standard input. Relative folders
// given in `args` land under `cwd`, which is why tests can look there for stray output.
RunOutput run_readdisk(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& input = "") {
    vrax::test::RunOptions options;
    options.cwd = cwd;
    options.stdin_data = input;
    return vrax::test::run_program(READDISK_BINARY, args, options);
}

// The image as a DMS archive of 80 SIMPLE tracks; the byte at `flip` of
// track `damaged` is changed after the CRCs are made.
Bytes archive_of(const Bytes& image, int damaged = -1, std::size_t flip = 30,
                 std::uint16_t info_flags = 0) {
    vrax::test::HeaderFields h;
    h.compression_mode = 1;
    h.info_flags = info_flags;
    Bytes out = vrax::test::make_archive_header(h);
    for (int t = 0; t < 80; ++t) {
        // Cuts bytes t * 11264 up to (t + 1) * 11264, so the image must hold at least 901120
        // bytes; a shorter one would be read past its end.
        const Bytes plain(image.begin() + t * TRACK, image.begin() + (t + 1) * TRACK);
        Bytes track = vrax::test::stored_track(static_cast<std::int16_t>(t), plain, 1);
        // `flip` counts from the first data byte, after the track's 20 header bytes. XOR with a
        // value other than zero is sure to change the byte, and with `damaged` at -1 no track
        // matches.
        if (t == damaged) track[20 + flip] ^= 0x55;
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// Drops `path` and all that lies below it. The added slash keeps a longer name apart: taking out
// "Docs" also removes "Docs/Notes" but leaves "Docs2". erase returns the next iterator, so the
// loop head has no increment.
Tree without(Tree tree, const std::string& path) {
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first == path || it->first.rfind(path + "/", 0) == 0 ? tree.erase(it)
                                                                      : std::next(it);
    return tree;
}

// `scratch` holds the input files and `work` is where the program runs and writes, so tree_of over
// `work` sees nothing but the program's own output.
class Input : public ::testing::Test {
protected:
    std::string write(const Bytes& bytes, const std::string& name) {
        const std::string path = scratch / name;
        vrax::test::write_file(path, bytes);
        return path;
    }
    TempDir scratch, work;
};

TEST_F(Input, OpensADmsArchiveByItsMagicAsVraxUnpacksIt) {
    auto s = sample_disk(1);
    const std::string dms = write(archive_of(s.disk.image()), "game.dms");
    const auto run = run_readdisk({dms, work / "out"}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree_of(work / "out"), s.tree);

    // The same as unpacking it with vrax first.
    const auto unpacked = vrax::test::run_vrax({"u", dms, std::string("+").append(scratch / "game.adf")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const auto listed_dms = run_readdisk({"-l", dms}, work.path());
    const auto listed_adf = run_readdisk({"-l", scratch / "game.adf"}, work.path());
    EXPECT_EQ(listed_dms.status, 0);
    EXPECT_EQ(listed_dms.out, listed_adf.out);
    EXPECT_FALSE(listed_dms.out.empty());
}

// The track holding a data block of big comes through damaged: big is
// skipped (or zero-filled with -k) and named, everything else is exact.
TEST_F(Input, ADamagedArchiveIsRecoveredAndItsDamagedTracksAreDamagedBlocks) {
    auto s = sample_disk(1);
    // Data block 100 of big, counted from 0, fixes the track to damage. If it were block 1000 of
    // the disk, the track would be 1000 / 22 = 45 and the changed byte 10 * 512 + 7 = 5127 within
    // it.
    const std::uint32_t block = s.disk.data_blocks(s.big)[100];
    const int track = static_cast<int>(block / 22);
    const std::string dms =
        write(archive_of(s.disk.image(), track, (block % 22) * 512 + 7), "bad.dms");
    const std::string track_name = "readdisk: " + dms + ": Track " + std::to_string(track);
    const std::string head =
        "readdisk: " + dms + " is damaged; it was unpacked by the recovery walk\n" + track_name +
        " : data CRC error, decoded anyway\n" + track_name +
        " : checksum error after unpacking, decoded bytes kept\n";
    // The first of big's data blocks on that track is the one named.
    const auto& data = s.disk.data_blocks(s.big);
    // Ends at index 100 at the latest, since that block chose the track. Messages count data
    // blocks from 1, hence `first + 1` below.
    std::size_t first = 0;
    while (data[first] / 22 != static_cast<std::uint32_t>(track)) ++first;

    const auto skipped = run_readdisk({dms, work / "skip"}, work.path());
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.err, head + "readdisk: skipping big: data block " +
                               std::to_string(first + 1) + " (block " +
                               std::to_string(data[first]) + ") is marked damaged\n");
    EXPECT_EQ(tree_of(work / "skip"), without(s.tree, "big"));

    const auto kept = run_readdisk({"-k", dms, work / "keep"}, work.path());
    EXPECT_EQ(kept.status, 1);
    Tree expected = s.tree;
    std::size_t zeroed = 0;
    // Each data block carries 512 bytes of the file, so block k covers bytes k * 512 to k * 512 +
    // 511; block 3, for instance, is 1536 to 2047. All of big's blocks on the damaged track are
    // lost, not just the one with the changed byte.
    for (std::size_t k = 0; k < data.size(); ++k)
        if (data[k] / 22 == static_cast<std::uint32_t>(track)) {
            std::fill_n(expected["big"].begin() + static_cast<std::ptrdiff_t>(k * 512), 512, '\0');
            ++zeroed;
        }
    EXPECT_EQ(kept.err, head + "readdisk: keeping big with " + std::to_string(zeroed) +
                            " of 196 data blocks zero-filled: data block " +
                            std::to_string(first + 1) + " (block " + std::to_string(data[first]) +
                            ") is marked damaged\n");
    EXPECT_EQ(tree_of(work / "keep"), expected);
}

// Standard input has no file name to go by, so the archive in the second half has to be known by
// its bytes; its listing must match that of the plain image.
TEST_F(Input, ReadsTheImageFromTheStandardInput) {
    auto s = sample_disk(0);
    const Bytes image = s.disk.image();
    const auto run = run_readdisk({"-", work / "out"}, work.path(), text_of(image));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(work / "out"), s.tree);
    const auto dms = run_readdisk({"-l", "-"}, work.path(), text_of(archive_of(image)));
    EXPECT_EQ(dms.status, 0) << dms.err;
    EXPECT_EQ(dms.out, run_readdisk({"-l", "-"}, work.path(), text_of(image)).out);
}

TEST_F(Input, AnEncryptedArchiveIsRefusedWithTheLibrarysReason) {
    auto s = sample_disk(1);
    const Bytes dms = archive_of(s.disk.image(), -1, 0, 0x0002);  // flagged encrypted
    const std::string path = write(dms, "enc.dms");
    const auto run = run_readdisk({"-l", path}, work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("readdisk: cannot unpack " + path + ": ", 0), 0u) << run.err;
}

TEST_F(Input, InfoTellsWhatTheVolumeHolds) {
    AdfWriter d(5);
    d.add_file(d.root(), "f", Bytes(2000, 'x'));  // a header and 4 data blocks
    // Dates count days from 1978-01-01: 16001 days give 2021-10-23 and 15000 give 2019-01-26; 61
    // minutes past midnight read 01:01.
    d.set(d.root(), 118, 16001);                   // last changed
    d.set(d.root(), 119, 61);
    d.set(d.root(), 121, 15000);                   // created
    Bytes image = d.image();
    const std::string plain = write(image, "plain.adf");
    // A boot block with code and its checksum right: bootable.
    image[12] = 0x4E;
    image[13] = 0x75;
    std::uint32_t sum = 0;
    // Adds the 256 big-endian longs of the first 1024 bytes, leaving out long 1, bytes 4 to 7,
    // where the checksum itself goes.
    for (std::size_t i = 0; i < 256; ++i) {
        if (i == 1) continue;
        const std::uint32_t v = std::uint32_t{image[i * 4]} << 24 | std::uint32_t{image[i * 4 + 1]} << 16 |
                                std::uint32_t{image[i * 4 + 2]} << 8 | image[i * 4 + 3];
        sum += v;
        // A sum smaller than what was just added has wrapped, and the carry goes back in at the
        // bottom: 0xFFFFFFFF + 2 wraps to 1 and becomes 2.
        if (sum < v) ++sum;
    }
    // With the complement in place the same sum over all 256 longs comes to 0xFFFFFFFF. It is
    // stored high byte first, by shifts of 24, 16, 8 and 0.
    sum = ~sum;
    for (int k = 0; k < 4; ++k) image[4 + k] = static_cast<std::uint8_t>(sum >> (24 - 8 * k));
    const std::string boot = write(image, "boot.adf");

    const auto human = run_readdisk({"-i", boot}, work.path());
    EXPECT_EQ(human.status, 0) << human.err;
    EXPECT_EQ(human.out,
              "Volume name: Test\n"
              "File system: DOS\\5 (FFS, international, directory cache)\n"
              "Created: 2019-01-26 00:00:00.00\n"
              "Modified: 2021-10-23 01:01:00.00\n"
              "Blocks: 1760, 9 used, 1751 free\n"
              "Boot block: bootable, checksum right\n");
    // The image without boot code: not bootable, though its checksum is right. Combined with l, -i
    // prints one tab-separated field to a line, with flags as 0 or 1.
    const auto machine = run_readdisk({"-il", plain}, work.path());
    EXPECT_EQ(machine.status, 0) << machine.err;
    EXPECT_EQ(machine.out,
              "name\tTest\ndos_type\t5\nfile_system\tFFS\ninternational\t1\ndircache\t1\n"
              "created\t2019-01-26 00:00:00.00\nmodified\t2021-10-23 01:01:00.00\n"
              "blocks\t1760\nused\t9\nfree\t1751\nbootable\t0\nboot_checksum\tright\n");
    EXPECT_TRUE(tree_of(work.path()).empty());
}

// Paths are matched without regard to case but come out in the disk's spelling, and a directory
// brings all that is below it. The missing path costs the run its status of 0, not the other
// entries.
TEST_F(Input, ExtractsOnlyTheChosenPaths) {
    auto s = sample_disk(1);
    const std::string image = write(s.disk.image(), "disk.adf");
    const auto run =
        run_readdisk({image, work / "out", "docs/notes", "README.TXT", "Many/n7", "nothing/here"},
                     work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "readdisk: nothing/here: no such entry on the disk\n");
    EXPECT_EQ(tree_of(work / "out"), (Tree{
                                         {"Docs", "<dir>"},
                                         {"Docs/Notes", "<dir>"},
                                         {"Docs/Notes/deep.txt", s.tree["Docs/Notes/deep.txt"]},
                                         {"readme.txt", s.tree["readme.txt"]},
                                         {"Many", "<dir>"},
                                         {"Many/n7", "n7"},
                                         {"Nothing", "<dir>"},  // on the way to nothing/here
                                     }));
}

TEST_F(Input, CopiesOneFileToTheStandardOutput) {
    auto s = sample_disk(0);
    const std::string image = write(s.disk.image(), "disk.adf");
    const auto run = run_readdisk({"-c", "Docs/Notes/deep.txt", image}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, s.tree["Docs/Notes/deep.txt"]);
    const std::pair<const char*, std::string> refused[] = {
        {"Docs", "readdisk: Docs is a directory, not a file\n"},
        {"Docs/none", "readdisk: Docs/none: no such entry on the disk\n"},
    };
    for (const auto& [path, err] : refused) {
        const auto r = run_readdisk({"-c", path, image}, work.path());
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
    }
}

TEST_F(Input, OptionsComeBeforeTheImageOnly) {
    auto s = sample_disk();
    const std::string image = write(s.disk.image(), "disk.adf");
    // The first list names its type so that the loop has one to deduce for the others. In each of
    // them a word starting with a dash follows IMAGE, which must end the run with status 2 before
    // a folder is made.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{image, "-l"}, {image, "out", "-k"}, {image, "-D5"}, {image, "--"},
          {image, "-c", "x"}, {image, "-lkmi"}}) {
        const auto r = run_readdisk(args, work.path());
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.err,
                  "usage: readdisk [-l] [-k] [-m] [-i] [-D LIST] [-c PATH] IMAGE [DIR [PATH...]]\n");
    }
    EXPECT_TRUE(tree_of(work.path()).empty());
    // After "--" such a word is a folder; a folder that is no option word needs none.
    const auto dashed = run_readdisk({"--", image, "-l"}, work.path());
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(tree_of(work / "-l"), s.tree);
    const auto plain = run_readdisk({image, "-out"}, work.path());
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(tree_of(work / "-out"), s.tree);
}

// A gzip image is inflated into a buffer of exactly its size: one that grew
// as it filled held up to twice the image at its peak (526 MB for a 261 KB
// file that inflates to the 256 MiB limit).
TEST(Load, AGzipImageTakesABufferOfItsOwnSize) {
    const Bytes image = sample_disk().disk.image();
    z_stream z{};
    // 16 added to the window bits asks zlib for a gzip wrapper. deflateBound depends on these
    // settings, so it comes after; a buffer of that size lets a single Z_FINISH call complete the
    // stream.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes gz(deflateBound(&z, image.size()));
    z.next_in = const_cast<Bytef*>(image.data());
    z.avail_in = static_cast<uInt>(image.size());
    z.next_out = gz.data();
    z.avail_out = static_cast<uInt>(gz.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    gz.resize(z.total_out);
    deflateEnd(&z);
    const Bytes inflated = unpack_image(gz, "the image");
    EXPECT_EQ(inflated, image);
    // Equality of the bytes says nothing about spare room, so the capacity is compared as well.
    EXPECT_EQ(inflated.capacity(), image.size());
}

}  // namespace
}  // namespace readdisk::test
