// Disks written by real Amiga file-system code (VRAX_REAL_ADF_DIR, by default
// ../shared/real-adf; see its README): names, comments, links, HD, listing,
// rescue, .adz and longer dumps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "readdisk/load.h"
#include "readdisk/names.h"
#include "support/archive_builder.h"
#include "file_tree.h"
#include "sample_disk.h"

namespace readdisk::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string REAL_DISKS = VRAX_REAL_ADF_DIR;

Bytes real_disk(const std::string& name) { return load_image(REAL_DISKS + "/" + name + ".adf"); }

// The README stands for the whole set; without it the tests skip themselves and do not fail.
bool real_disks_present() { return fs::exists(REAL_DISKS + "/README.md"); }

// The header block of the entry at `path` ('/'-separated, as on the disk).
std::uint32_t header_of(const Bytes& bytes, const std::string& path) {
    const Image image{Bytes(bytes)};
    std::uint32_t dir = image.root();
    std::size_t start = 0;
    // One round for each part of the path. For Docs/Notes the first finds Docs in the root, the
    // second Notes in Docs. A part with no match ends the search with 0, which is a boot block and
    // so cannot be a header.
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // On the last part `slash` is npos; the length is then larger than what is left, and
        // substr stops at the end.
        const std::string part = path.substr(start, slash - start);
        std::uint32_t found = 0;
        // Looks through the slots and their chains in place of hashing the name, and compares the
        // raw disk bytes, so case has to match. A hash chain ends at block 0.
        for (std::size_t slot = 0; slot < TABLE_SIZE && found == 0; ++slot)
            for (std::uint32_t b = image.block(dir).u32(at::TABLE + slot); b != 0 && found == 0;
                 b = image.block(b).u32(at::HASH_CHAIN))
                if (image.block(b).name() == part) found = b;
        if (found == 0) return 0;
        if (slash == std::string::npos) return found;
        dir = found;
        start = slash + 1;
    }
}

std::uint32_t u32_at(const Bytes& bytes, std::uint32_t block, std::size_t index) {
    return Block(bytes.data() + block * BLOCK_SIZE).u32(index);
}

void overwrite(Bytes& bytes, std::uint32_t block) {
    std::fill_n(bytes.begin() + block * BLOCK_SIZE, BLOCK_SIZE, 0x5A);
}

// Checks the shape of each sequence: the first byte tells the length, the rest must start with the
// bits 10. A Latin-1 name passed through raw is caught: in "français" 0xE7 announces three bytes,
// but the a after it is 0x61, and 0x61 >> 6 is 1, not 2.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        // Plain char may be signed, and a negative value would spoil the shifts and comparisons.
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        // The length is compared first, so a sequence cut off by the end is refused before the
        // loop below reads past it.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

struct RealDisk {
    const char* name;
    // The walk counts directory entries, so a file with two names adds two to `files` and two to
    // `hard_linked`.
    std::size_t files, dirs, symlinks, hard_linked;  // hard_linked: files with more than one name
    std::size_t notices;                             // hard links to directories, all of them
};

void PrintTo(const RealDisk& d, std::ostream* os) { *os << d.name; }

class EveryRealDisk : public ::testing::TestWithParam<RealDisk> {};

// Counts what extraction left on the host against known figures, then asks a listing of the same
// disk for the same entries and the same notices.
TEST_P(EveryRealDisk, ExtractsEveryEntryUnderUtf8Names) {
    if (!real_disks_present()) GTEST_SKIP() << "no real disks: " << REAL_DISKS << " is absent";
    const RealDisk& d = GetParam();
    TempDir tmp;
    const auto outcome = extract_image(real_disk(d.name), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_EQ(outcome.notices.size(), d.notices) << ::testing::PrintToString(outcome.notices);
    RealDisk found{d.name, 0, 0, 0, 0, 0};
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) {
        EXPECT_TRUE(valid_utf8(e.path().filename().string())) << e.path();
        // Has to come before is_directory, which follows links and would count a link to a
        // directory as one.
        if (e.is_symlink()) {
            ++found.symlinks;
            // Relative, and what it names is inside the target.
            const auto target = fs::read_symlink(e.path());
            EXPECT_TRUE(target.is_relative()) << e.path();
            const auto resolved = fs::weakly_canonical(e.path().parent_path() / target).string();
            // Both sides are canonical because the temporary directory may itself lie behind a
            // link; the closing slash keeps a neighbour such as out2 from matching.
            EXPECT_EQ(resolved.rfind(fs::canonical(tmp / "out").string() + "/", 0), 0u) << resolved;
            // exists follows the link, so one that leads nowhere fails here.
            EXPECT_TRUE(fs::exists(e.path())) << e.path();
        } else if (e.is_directory()) {
            ++found.dirs;
        } else {
            ++found.files;
            if (e.hard_link_count() > 1) ++found.hard_linked;
        }
    }
    EXPECT_EQ(found.files, d.files);
    EXPECT_EQ(found.dirs, d.dirs);
    EXPECT_EQ(found.symlinks, d.symlinks);
    EXPECT_EQ(found.hard_linked, d.hard_linked);

    // The listing has a line for every entry and writes nothing.
    Options list;
    list.list = true;
    const auto listed = extract_image(real_disk(d.name), tmp / "listed", list);
    EXPECT_EQ(listed.status(), 0);
    EXPECT_EQ(listed.notices, outcome.notices);
    // Hard links to directories are listed though they are not made: for adflib-testffs that is 11
    // + 10 + 2 + 3 = 26 lines.
    EXPECT_EQ(listed.listing.size(), d.files + d.dirs + d.symlinks + d.notices);
    EXPECT_FALSE(fs::exists(tmp / "listed"));
}

// The disk as a DMS archive of SIMPLE tracks, read directly, lists as the
// disk does; -c writes each file's bytes as extraction does; -i tells the
// volume's own name, type and size.
TEST_P(EveryRealDisk, OpensAsAnArchiveCopiesOutAndTellsItsVolume) {
    if (!real_disks_present()) GTEST_SKIP() << "no real disks: " << REAL_DISKS << " is absent";
    const Bytes disk = real_disk(GetParam().name);
    ASSERT_EQ(disk.size() % 80, 0u);
    // 11264 bytes for a double-density disk and 22528 for a high-density one; either way 80 tracks
    // cover it with nothing left over.
    const std::size_t track_size = disk.size() / 80;
    vrax::test::HeaderFields h;
    h.compression_mode = 1;
    Bytes archive = vrax::test::make_archive_header(h);
    for (std::size_t t = 0; t < 80; ++t) {
        const Bytes plain(disk.begin() + static_cast<std::ptrdiff_t>(t * track_size),
                          disk.begin() + static_cast<std::ptrdiff_t>((t + 1) * track_size));
        const Bytes track = vrax::test::stored_track(static_cast<std::int16_t>(t), plain, 1);
        archive.insert(archive.end(), track.begin(), track.end());
    }
    Options list;
    list.list = true;
    const auto from_disk = extract_image(disk, "", list);
    const auto from_archive = extract_image(archive, "", list);
    ASSERT_TRUE(from_archive.ok()) << from_archive.error;
    EXPECT_EQ(from_archive.listing, from_disk.listing);
    EXPECT_EQ(from_archive.notices, from_disk.notices);

    TempDir tmp;
    ASSERT_TRUE(extract_image(disk, tmp / "out").ok());
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) {
        // is_regular_file follows links, so symbolic links need a test of their own.
        if (e.is_symlink() || !e.is_regular_file()) continue;
        const std::string path = e.path().lexically_relative(tmp / "out").string();
        const std::string copy = tmp / "copy";
        // The same file is reused for each copy; without O_TRUNC the tail of a longer one before
        // would remain.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const auto outcome = copy_out(disk, path, fd);
        ::close(fd);
        if (outcome.ok() && outcome.status() == 0) {
            EXPECT_EQ(read_text(copy), read_text(e.path().string())) << path;
        } else {
            // Only a hard link may be refused: it is no file of its own.
            EXPECT_EQ(outcome.error, printable(path) + " is a link, not a file") << path;
        }
    }

    // With true the lines are name, tab, value, the form that -il prints; each is split at its
    // first tab.
    const auto info = image_info(disk, true);
    ASSERT_TRUE(info.ok()) << info.error;
    std::map<std::string, std::string> fields;
    for (const auto& line : info.listing) fields[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    const Image image{Bytes(disk)};
    EXPECT_EQ(fields["name"], printable(utf8_of(image.block(image.root()).name())));
    EXPECT_EQ(fields["dos_type"], std::to_string(disk[3]));
    EXPECT_EQ(fields["blocks"], std::to_string(disk.size() / 512));
    // The used count may be given as unknown; where it is a number, used and free must add up to
    // all blocks of the disk.
    if (fields["used"] != "unknown") {
        EXPECT_EQ(std::stoul(fields["used"]) + std::stoul(fields["free"]), disk.size() / 512);
    }
}

INSTANTIATE_TEST_SUITE_P(Readdisk, EveryRealDisk,
                         ::testing::Values(RealDisk{"adflib-links", 4, 4, 0, 4, 0},
                                           RealDisk{"adflib-test_link_chains", 5, 7, 9, 3, 3},
                                           RealDisk{"adflib-testffs", 11, 10, 2, 4, 3},
                                           RealDisk{"adflib-testhd", 4, 2, 0, 0, 0},
                                           RealDisk{"adflib-testofs", 2, 0, 0, 0, 0},
                                           RealDisk{"hst-dos3", 2, 1, 0, 0, 0}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so adflib-links becomes adflib_links. isalnum is undefined for
                             // negative values, hence the cast.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(RealDisk, KeepsNamesCommentsAndFlagsInSidecars) {
    if (!real_disks_present()) GTEST_SKIP() << "no real disks: " << REAL_DISKS << " is absent";
    TempDir tmp;
    Options sidecars;
    sidecars.sidecars = true;
    const auto outcome = extract_image(real_disk("adflib-testffs"), tmp.path(), sidecars);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(read_text(tmp / "fran\xc3\xa7" "ais"), "\n");
    EXPECT_EQ(read_text(tmp / "fran\xc3\xa7" "ais.uaem"), "----rwed 1998-01-08 22:26:05.34 \n");
    EXPECT_EQ(read_text(tmp / "mod.And.DistantCall.uaem"),
              "----rwed 1997-09-07 14:37:37.60 protracker module\n");
    EXPECT_EQ(read_text(tmp / "dir_1.uaem"), "----rwed 1997-09-07 14:35:31.80 hlink_dir1 comment\n");
    EXPECT_EQ(read_text(tmp / "same_hash/file_3a.uaem"), "---arwed 1980-01-04 15:25:04.00 \n");
    EXPECT_EQ(read_text(tmp / "dir_2.uaem"), "----rw-d 1997-09-07 14:30:19.32 \n");
    EXPECT_EQ(read_text(tmp / "hlink_blue.uaem"), "----rwed 1998-01-08 22:33:46.20 \n");
    // The file's time is the sidecar's date, read the same way.
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "mod.And.DistantCall").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 873643057);  // 1997-09-07 14:37:37 UTC
    // The .60 of the sidecar is 30 ticks of a fiftieth of a second and reaches the host as
    // nanoseconds.
    EXPECT_EQ(st.st_mtim.tv_nsec, 600'000'000);
}

// One damaged file of a real disk: it is named and skipped, every other entry
// comes out as from the intact disk, and -k writes it at its full size.
struct RealDamage {
    const char* disk;
    const char* file;
    std::size_t size;
    // Gets the header block of `file` and damages a block which that header points to.
    std::function<void(Bytes&, std::uint32_t header)> apply;
    // What follows "skipping FILE: " in the notice; only its start, as the block number depends on
    // the disk.
    const char* notice_start;
};

void PrintTo(const RealDamage& d, std::ostream* os) { *os << d.disk; }

class DamagedRealDisk : public ::testing::TestWithParam<RealDamage> {};

TEST_P(DamagedRealDisk, LosesOnlyTheDamagedFile) {
    if (!real_disks_present()) GTEST_SKIP() << "no real disks: " << REAL_DISKS << " is absent";
    const RealDamage& d = GetParam();
    const Bytes intact = real_disk(d.disk);
    Bytes damaged = intact;
    const std::uint32_t header = header_of(intact, d.file);
    // A missing file would give 0, and the damage would then hit blocks found through the boot
    // block.
    ASSERT_NE(header, 0u);
    d.apply(damaged, header);

    TempDir tmp;
    const auto whole = extract_image(intact, tmp / "intact");
    ASSERT_EQ(whole.status(), 0);
    Tree expected = tree_of(tmp / "intact");
    // What the disk reports besides the damage (links that cannot be made).
    const auto others = [&](std::vector<std::string> notices, const std::string& start) {
        // One notice is taken out, the first that starts as the damage should be reported; what
        // remains must equal the notices of the intact disk.
        const auto it = std::find_if(notices.begin(), notices.end(), [&](const std::string& n) {
            return n.rfind(start, 0) == 0;
        });
        EXPECT_NE(it, notices.end()) << start << " in " << ::testing::PrintToString(notices);
        // Needed although it was just checked: EXPECT_NE does not stop the test, and erasing end()
        // is undefined.
        if (it != notices.end()) notices.erase(it);
        return notices;
    };
    // Fails here if the disk holds a file of another size than the table expects.
    ASSERT_EQ(expected.at(d.file).size(), d.size);

    const auto skipped = extract_image(damaged, tmp / "skipped");
    ASSERT_TRUE(skipped.ok()) << skipped.error;
    EXPECT_EQ(skipped.status(), 1);
    EXPECT_EQ(others(skipped.notices, std::string("skipping ") + d.file + ": " + d.notice_start),
              whole.notices);
    Tree without = expected;
    without.erase(d.file);
    EXPECT_EQ(tree_of(tmp / "skipped"), without);

    Options keep;
    keep.keep = true;
    const auto kept = extract_image(damaged, tmp / "kept", keep);
    EXPECT_EQ(kept.status(), 1);
    EXPECT_EQ(others(kept.notices, std::string("keeping ") + d.file + " with "), whole.notices);
    const Tree with_zeros = tree_of(tmp / "kept");
    EXPECT_EQ(with_zeros.at(d.file).size(), d.size);
    Tree rest = with_zeros;
    // The damaged file is checked by size alone, then taken out so that the others can be compared
    // byte for byte.
    rest.erase(d.file);
    EXPECT_EQ(rest, without);
}

INSTANTIATE_TEST_SUITE_P(
    Readdisk, DamagedRealDisk,
    ::testing::Values(
        RealDamage{"adflib-testofs", "MOON.GIF", 173847,
                   [](Bytes& b, std::uint32_t header) {
                       // The table counts from 0 and the messages from 1, so index 9 is data block
                       // 10.
                       overwrite(b, Block(b.data() + header * BLOCK_SIZE).table(9));
                   },
                   "data block 10 (block "},
        RealDamage{"adflib-testffs", "mod.And.DistantCall", 145360,
                   [](Bytes& b, std::uint32_t header) {
                       // A header lists 72 data blocks. This file needs 284 (145360 / 512, rounded
                       // up), so losing the first extension block cuts off all from the 73rd on.
                       overwrite(b, u32_at(b, header, at::EXTENSION));
                   },
                   "extension chain: extension block "}),
    [](const auto& info) {
        return std::string(info.param.file[0] == 'M' ? "OfsDataBlock" : "FfsExtensionBlock");
    });

TEST(RealDisk, ReadsItCompressedAndAsALongerDump) {
    if (!real_disks_present()) GTEST_SKIP() << "no real disks: " << REAL_DISKS << " is absent";
    const Bytes hst_dos3 = real_disk("hst-dos3");
    TempDir tmp;
    ASSERT_EQ(extract_image(hst_dos3, tmp / "plain").status(), 0);
    const Tree plain = tree_of(tmp / "plain");
    // Two files and a directory, as in the table above; this keeps the comparisons below from
    // passing on empty trees.
    ASSERT_EQ(plain.size(), 3u);

    Bytes longer = hst_dos3;  // two more cylinders: 82 instead of 80
    // 1760 blocks become 1804. The root is still at block 880, while the middle of the longer dump
    // is 902, so its place cannot be taken as half the size.
    longer.resize(hst_dos3.size() + 2 * 22 * BLOCK_SIZE, 0);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes adz(deflateBound(&z, hst_dos3.size()));
    z.next_in = const_cast<Bytef*>(hst_dos3.data());
    z.avail_in = static_cast<uInt>(hst_dos3.size());
    z.next_out = adz.data();
    z.avail_out = static_cast<uInt>(adz.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    adz.resize(z.total_out);
    deflateEnd(&z);

    for (const auto& [name, image] : {std::pair{"longer", longer}, std::pair{"adz", adz}}) {
        const auto outcome = extract_image(image, tmp / name);
        ASSERT_TRUE(outcome.ok()) << name << ": " << outcome.error;
        EXPECT_EQ(outcome.status(), 0);
        EXPECT_EQ(tree_of(tmp / name), plain) << name;
    }
}

}  // namespace
}  // namespace readdisk::test
