// The built program end to end: arguments, exit status, what it prints.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "readdisk/image.h"
#include "file_tree.h"
#include "sample_disk.h"

namespace readdisk::test {
namespace {

// Runs the program in `cwd`.
vrax::test::RunOutput run_readdisk(const std::vector<std::string>& args, const std::string& cwd) {
    // Relative arguments such as "out", "." or "-k" are resolved by the child process against this
    // directory, so what the program writes there stays inside the test's own directory.
    vrax::test::RunOptions options;
    options.cwd = cwd;
    return vrax::test::run_program(READDISK_BINARY, args, options);
}

// `image` as one gzip member.
Bytes gzip_of(const Bytes& image, int level = 6) {
    // The zeroed struct leaves zalloc, zfree and opaque null, which deflateInit2 reads and takes
    // as a request for zlib's own allocator.
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound must follow deflateInit2, because it counts the wrapper chosen there. With that
    // much room a single Z_FINISH call is enough to reach Z_STREAM_END.
    Bytes out(deflateBound(&z, image.size()));
    z.next_in = const_cast<Bytef*>(image.data());
    z.avail_in = static_cast<uInt>(image.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the upper bound to the bytes produced. Leftover bytes would otherwise
    // sit between two members when a test joins them.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// GoogleTest builds a new fixture for each test, so both directories start fresh. The image goes
// into `scratch` and the program runs in `work`; the input therefore never shows up when a test
// compares the tree of `work` with the disk's contents or expects it to be empty.
class Program : public ::testing::Test {
protected:
    std::string write_image(const Bytes& image, const std::string& name = "disk.adf") {
        const std::string path = scratch / name;
        vrax::test::write_file(path, image);
        return path;
    }
    TempDir scratch, work;
};

// A clean extraction has to leave both output streams empty, so a stray progress line or warning
// fails here. The target directory is not made beforehand; the program has to create it.
TEST_F(Program, ExtractsIntoAMissingDirectoryQuietly) {
    auto s = sample_disk(0);
    const auto run = run_readdisk({write_image(s.disk.image()), work / "new"}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree_of(work / "new"), s.tree);
}

TEST_F(Program, DefaultsToTheCurrentDirectory) {
    auto s = sample_disk();
    const auto run = run_readdisk({write_image(s.disk.image())}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(work.path()), s.tree);
}

// After "--" the word "-k" is the output directory. Were it still read as the switch, no DIR would
// remain, the files would land directly in `work`, and the tree under `work / "-k"` would not
// match.
TEST_F(Program, TakesADirectoryThatLooksLikeAnOptionAfterDashes) {
    auto s = sample_disk();
    const auto run = run_readdisk({"--", write_image(s.disk.image()), "-k"}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(work / "-k"), s.tree);
}

TEST_F(Program, ReportsWhatItCannotLinkAndSucceeds) {
    AdfWriter d;
    d.add_file(d.root(), "file", bytes_of("bytes"));
    // DH0: names a volume, which has no counterpart below the output directory. The escape byte in
    // the link's name has to appear as "_" in the notice.
    d.add_soft_link(d.root(), "soft\x1b", "DH0:file");
    const auto run = run_readdisk({write_image(d.image()), "."}, work.path());
    // A link to another volume does not count as lost data, so the status stays 0 although a
    // notice is printed.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "readdisk: skipping soft_: it links to DH0:file, which is on another volume\n");
    EXPECT_EQ(tree_of(work.path()), (std::map<std::string, std::string>{{"file", "bytes"}}));
}

// A soft link whose path on the host would be longer than a link holds
// (deep directories of 30 accented letters, twice as long in UTF-8) is
// skipped and named; the links after it are still made.
TEST_F(Program, SkipsASoftLinkTooLongForTheHostAndGoesOn) {
    AdfWriter d;
    // On the disk the letter is the single Latin-1 byte E9, so the name takes 30 bytes, the
    // longest allowed. On the host each letter becomes the two bytes C3 A9.
    const std::string name(30, '\xe9');
    std::string deep_path;
    std::uint32_t dir = d.root();
    // Each level adds 60 bytes of name and a slash: 70 * 61 = 4270, or 4269 once the last slash is
    // dropped. The 70 levels stay well under the walk's own depth limit, so the length of the path
    // is what fails.
    for (int level = 0; level < 70; ++level) {
        dir = d.add_dir(dir, name);
        for (int i = 0; i < 30; ++i) deep_path += "\xc3\xa9";
        deep_path += "/";
    }
    deep_path.pop_back();
    d.add_file(dir, "file", bytes_of("deep"));
    d.add_file(d.root(), "a", bytes_of("A"));
    // The link L itself is not made on the host, but soft links may still lead through it.
    // "L/file" therefore has to be resolved to the real directory: its 6 bytes become 4269 + 5 =
    // 4274, over the 4095 allowed.
    d.add_hard_link(d.root(), "L", dir);
    d.add_soft_link(d.root(), "far", "L/file");
    d.add_soft_link(d.root(), "near", "a");
    const auto run = run_readdisk({write_image(d.image()), "out"}, work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "readdisk: skipping L: it is a hard link to the directory " + deep_path +
                           "\n"
                           "readdisk: skipping far: the path to its target is " +
                           std::to_string(deep_path.size() + 5) + " bytes long on the host, over 4095\n");
    EXPECT_EQ(std::filesystem::read_symlink(work / "out/near"), "a");
    // is_symlink looks at the entry itself without following it, so even a dangling link would be
    // noticed.
    EXPECT_FALSE(std::filesystem::is_symlink(work / "out/far"));
}

// A damaged file is skipped and named, the rest extracted, the status 1; -k
// writes it at its full size.
TEST_F(Program, RescuesADamagedDisk) {
    auto s = sample_disk(0);
    // The index counts from 0 and the notices count from 1, so element 3 is reported as data block
    // 4.
    s.disk.break_checksum(s.disk.data_blocks(s.big)[3]);
    const std::string image = write_image(s.disk.image());

    // The two runs share one image but write to separate directories, so the second cannot pass on
    // files left by the first.
    const auto skipped = run_readdisk({image, work / "skip"}, work.path());
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.err, "readdisk: skipping big: data block 4 has a bad checksum\n");
    auto expected = s.tree;
    expected.erase("big");
    EXPECT_EQ(tree_of(work / "skip"), expected);

    const auto kept = run_readdisk({"-k", image, work / "keep"}, work.path());
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err,
              "readdisk: keeping big with 1 of 205 data blocks zero-filled: data block 4 has a bad "
              "checksum\n");
    // Puts the intact contents back and clears only the fourth block's share, bytes 1464 to 1951,
    // as an OFS block carries 488 bytes of data. The file keeps its full length.
    expected["big"] = s.tree["big"];
    std::fill_n(expected["big"].begin() + 3 * OFS_DATA_SIZE, OFS_DATA_SIZE, '\0');
    EXPECT_EQ(tree_of(work / "keep"), expected);
}

// -D names damaged blocks, as a list in the next word or in the rest of its
// own, as often as needed.
TEST_F(Program, TreatsTheBlocksNamedDamagedAsDamaged) {
    auto s = sample_disk(1);
    const std::string image = write_image(s.disk.image());
    const std::string big = std::to_string(s.disk.data_blocks(s.big)[3]);
    const std::string deep = std::to_string(s.deep);
    // Covers both ways to give the list: as the next word, and as the rest of "-kD<number>", where
    // k is a switch and everything after D is the list. Both lists have to add up, since each
    // names a block that a notice below reports. Blocks 1700 to 1710 belong to no entry and cause
    // no notice.
    const auto run = run_readdisk({"-D", "1700-1710," + big, "-kD" + deep, image, work / "out"},
                                  work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "readdisk: keeping Docs/Notes/deep.txt with 0 of 2 data blocks zero-filled: header "
              "block " + deep + " is marked damaged\n"
              "readdisk: keeping big with 1 of 196 data blocks zero-filled: data block 4 (block " +
                  big + ") is marked damaged\n");
    auto expected = s.tree;
    // Only big changes. For deep.txt just the header is marked, both its data blocks are read, and
    // its contents stay whole. An FFS data block is all data, so the gap here is 3 * 512 = 1536 up
    // to 2048.
    std::fill_n(expected["big"].begin() + 3 * BLOCK_SIZE, BLOCK_SIZE, '\0');
    EXPECT_EQ(tree_of(work / "out"), expected);
}

TEST_F(Program, FailsWithItsReasonOnStandardError) {
    Bytes not_dos = sample_disk().disk.image();
    not_dos[0] = 'X';
    // write_image runs while this array is being built, so the second image exists before the loop
    // starts; missing.adf is never created.
    const std::pair<std::string, std::string> cases[] = {
        {scratch / "missing.adf",
         "readdisk: cannot open " + (scratch / "missing.adf") + ": No such file or directory\n"},
        {write_image(not_dos), "readdisk: not an AmigaDOS disk: no DOS signature in the boot block\n"},
    };
    for (const auto& [image, message] : cases) {
        const auto run = run_readdisk({image, work / "out"}, work.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        // The image has to be opened and checked before the output directory is made, or a failed
        // run would leave an empty directory behind.
        EXPECT_FALSE(std::filesystem::exists(work / "out"));
    }
}

// Status 2 keeps a wrong command line apart from status 1, which stands for a failed or incomplete
// run.
TEST_F(Program, UsageErrorsExitWith2) {
    // The rows cover an unknown switch, a missing IMAGE, a missing or malformed block list, a DIR
    // given with -l, -i or -c, which refuse one, and -l combined with -c.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-x", "a"}, {"-l", "a", "b"}, {"-k"}, {"-km"},
        {"-D", "a"}, {"-D", "1-x", "a"}, {"-D5-", "a"}, {"-D"}, {"-D", "9-7", "a"},
        {"-i", "a", "b"}, {"-c", "x", "a", "b"}, {"-c"}, {"-lc", "x", "a"},
    };
    for (const auto& args : cases) {
        const auto run = run_readdisk(args, work.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "usage: readdisk [-l] [-k] [-m] [-i] [-D LIST] [-c PATH] IMAGE [DIR [PATH...]]\n");
        EXPECT_EQ(run.out, "");
    }
}

// Lines come as the walk reaches the entries, links after all others.
TEST_F(Program, ListsEveryEntryAndWritesNothing) {
    AdfWriter d(3);
    const auto s = d.add_dir(d.root(), "S");
    d.set_comment(s, "scripts");
    const auto seq = d.add_file(s, "Startup-Sequence", bytes_of("echo\n"));
    // Bit 0x40 is the script flag, shown as "s". The four lowest protection bits work the other
    // way round, a set bit denying the right, so a value of zero prints as "rwed".
    d.set_protect(seq, 0x40);
    // The time is stored as minutes since midnight plus ticks of 1/50 second: 61 minutes give
    // 01:01, and 125 ticks give 02.50.
    d.set(seq, at::MINS, 61);
    d.set(seq, at::TICKS, 125);
    // The literal is split because a hex escape takes every hex digit that follows, and the "a" of
    // "ais" is one.
    d.add_file(d.root(), "fran\xe7" "ais", bytes_of("f"));
    d.add_hard_link(d.root(), "hard", seq);
    d.add_soft_link(d.root(), "soft", "S/Startup-Sequence");
    d.add_file(d.root(), "esc\x1b[1m", {});
    const auto bad = d.add_file(d.root(), "bad", bytes_of("bad"));
    // Breaks the header after the entry is complete. The entry then goes to standard error instead
    // of the listing, the others are still listed, and the status becomes 1.
    d.break_checksum(bad);
    const auto run = run_readdisk({"-l", write_image(d.image())}, work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "----rwed      dir 2021-10-22 00:00:00.00 S/ : scripts\n"
              "-s--rwed        5 2021-10-22 01:01:02.50 S/Startup-Sequence\n"
              "----rwed        0 2021-10-22 00:00:00.00 esc_[1m\n"
              "----rwed        1 2021-10-22 00:00:00.00 fran\xc3\xa7" "ais\n"
              "----rwed     link 2021-10-22 00:00:00.00 hard -> S/Startup-Sequence\n"
              "----rwed     soft 2021-10-22 00:00:00.00 soft -> S/Startup-Sequence\n");
    EXPECT_EQ(run.err,
              "readdisk: skipping bad: header block " + std::to_string(bad) + " has a bad checksum\n");
    EXPECT_TRUE(tree_of(work.path()).empty());
}

TEST_F(Program, ReadsGzipCompressedImages) {
    auto s = sample_disk();
    const auto image = s.disk.image();
    // The cut at byte 1000 falls inside a 512-byte block, so the reader has to join the members
    // byte by byte. Stopping after the first member would leave it only 1000 bytes.
    Bytes two_members = gzip_of(Bytes(image.begin(), image.begin() + 1000));
    const Bytes rest = gzip_of(Bytes(image.begin() + 1000, image.end()), 9);
    two_members.insert(two_members.end(), rest.begin(), rest.end());
    for (const Bytes& adz : {gzip_of(image), two_members}) {
        // A new output directory per image, so the second round cannot succeed on the first one's
        // files.
        const TempDir out;
        const auto run = run_readdisk({write_image(adz, "disk.adz"), out.path()}, work.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(tree_of(out.path()), s.tree);
    }
}

TEST_F(Program, RefusesDamagedAndOversizedGzipData) {
    const Bytes adz = gzip_of(sample_disk().disk.image());
    // The first half keeps an intact gzip header, so the fault only shows when the compressed data
    // run out.
    Bytes cut(adz.begin(), adz.begin() + static_cast<std::ptrdiff_t>(adz.size() / 2));
    Bytes broken = adz;
    broken[3] = 0xE0;  // reserved header flags
    // More zeros than any disk image holds, in a file of a few hundred KiB.
    Bytes bomb;
    {
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        const Bytes zeros(1 << 20, 0);
        Bytes chunk(1 << 16);
        // The bound is inclusive: the loop feeds one MiB more than the whole MiB in
        // MAX_IMAGE_SIZE, which takes the decompressed size over the limit.
        for (std::size_t mib = 0; mib <= MAX_IMAGE_SIZE >> 20; ++mib) {
            z.next_in = const_cast<Bytef*>(zeros.data());
            z.avail_in = static_cast<uInt>(zeros.size());
            const bool last = mib == MAX_IMAGE_SIZE >> 20;
            // A full chunk may mean that more output is waiting, so deflate is called again until
            // it leaves room. Only then is the input used up and, in the last round, the trailer
            // written.
            do {
                z.next_out = chunk.data();
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                bomb.insert(bomb.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    // Keeps the compressed file itself small, so the refusal below has to come from its size after
    // decompression.
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const std::pair<Bytes, std::string> cases[] = {
        {cut, "readdisk: cannot read " + (scratch / "disk.adz") + ": the gzip data end early\n"},
        {broken, "readdisk: cannot read " + (scratch / "disk.adz") +
                     ": the gzip data are damaged (unknown header flags set)\n"},
        {bomb, "readdisk: " + (scratch / "disk.adz") +
                   " is too large for a disk image once decompressed\n"},
    };
    for (const auto& [data, message] : cases) {
        const auto run = run_readdisk({write_image(data, "disk.adz"), work / "out"}, work.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_FALSE(std::filesystem::exists(work / "out"));
    }
}

}  // namespace
}  // namespace readdisk::test
