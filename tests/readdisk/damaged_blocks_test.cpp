// Blocks named damaged from outside (-D, as vrax -r x passes the blocks of
// tracks it could not restore): what lies on them is skipped, or with -k
// written with zeros there, exactly as if its checksum were wrong. On FFS,
// where data blocks carry no checksum, this is the only way to know.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "readdisk/damaged_blocks.h"
#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "file_tree.h"
#include "sample_disk.h"

namespace readdisk::test {
namespace {

using Tree = std::map<std::string, std::string>;
using Zeros = std::vector<std::pair<std::size_t, std::size_t>>;

// One case: which blocks to mark, and the tree and the single notice that must follow. The disk
// itself stays undamaged, so every effect comes from the marks.
struct Marked {
    const char* name;
    int dos_type;
    bool keep;
    // The blocks to name damaged, on the sample disk.
    std::function<std::vector<BlockRange>(const SampleDisk&)> blocks;
    // A directory named here stands for everything below it too.
    std::vector<std::string> lost;  // entries not written
    const char* kept;               // the file written with zeros, or ""
    Zeros zeros;                    // where, in it
    std::string notice;             // with %H for the marked block's number
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const Marked& m, std::ostream* os) { *os << m.name; }

// Ranges include both ends, so a single block is a range from itself to itself.
std::vector<BlockRange> one(std::uint32_t block) { return {{block, block}}; }

// Block lists are indexed from 0 while notices count from 1, so [100] is data block 101, at bytes
// 51200 to 51711 of the file on FFS. In OfsDataBlockKept the zeros stop at 100, the size of
// readme.txt, not at the end of the block. DirectoryHeader sets keep and still loses the
// directory: keeping applies to files.
const Marked marked[] = {
    {"FfsDataBlock", 1, false, [](const SampleDisk& s) { return one(s.disk.data_blocks(s.big)[100]); },
     {"big"}, "", {}, "skipping big: data block 101 (block %H) is marked damaged"},
    {"FfsDataBlockKept", 1, true,
     [](const SampleDisk& s) { return one(s.disk.data_blocks(s.big)[100]); }, {}, "big",
     {{100 * BLOCK_SIZE, 101 * BLOCK_SIZE}},
     "keeping big with 1 of 196 data blocks zero-filled: data block 101 (block %H) is marked "
     "damaged"},
    {"OfsDataBlockKept", 0, true,
     [](const SampleDisk& s) { return one(s.disk.data_blocks(s.readme)[0]); }, {}, "readme.txt",
     {{0, 100}},
     "keeping readme.txt with 1 of 1 data blocks zero-filled: data block 1 (block %H) is marked "
     "damaged"},
    {"ExtensionBlock", 1, false,
     [](const SampleDisk& s) { return one(s.disk.extension_blocks(s.big)[1]); }, {"big"}, "", {},
     "skipping big: extension chain: extension block %H is marked damaged"},
    {"FileHeader", 1, false, [](const SampleDisk& s) { return one(s.deep); },
     {"Docs/Notes/deep.txt"}, "", {}, "skipping Docs/Notes/deep.txt: header block %H is marked damaged"},
    {"FileHeaderKept", 1, true, [](const SampleDisk& s) { return one(s.deep); }, {},
     "Docs/Notes/deep.txt", {},
     "keeping Docs/Notes/deep.txt with 0 of 2 data blocks zero-filled: header block %H is marked "
     "damaged"},
    {"DirectoryHeader", 0, true, [](const SampleDisk& s) { return one(s.notes); },
     {"Docs/Notes"}, "", {}, "skipping Docs/Notes: header block %H is marked damaged"},
    {"RangeOverTheFirstFileOnly", 1, false,
     [](const SampleDisk& s) {
         // One range runs from the header to the last data block, yet only the header is reported,
         // because the file is given up there. The second range lies wholly past the end of the
         // 1760-block disk and must do no harm.
         const auto& data = s.disk.data_blocks(s.readme);
         return std::vector<BlockRange>{{s.readme, data.back()}, {50000, 60000}};
     },
     {"readme.txt"}, "", {}, "skipping readme.txt: header block %H is marked damaged"},
};

class MarkedDamaged : public ::testing::TestWithParam<Marked> {};

TEST_P(MarkedDamaged, IsTreatedAsDamagedAndEverythingElseComesOut) {
    const Marked& m = GetParam();
    auto s = sample_disk(m.dos_type);
    Options options;
    options.keep = m.keep;
    options.damaged = m.blocks(s);
    Tree expected = s.tree;
    // Removes the path itself and whatever starts with it plus "/". For "Docs/Notes" that takes
    // "Docs/Notes/deep.txt" but would spare a sibling such as "Docs/Notes2".
    for (const auto& path : m.lost)
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first == path || it->first.rfind(path + "/", 0) == 0 ? expected.erase(it)
                                                                          : std::next(it);
    // The ranges are half-open and only overwrite bytes, so the expected file keeps its length.
    for (const auto& [from, to] : m.zeros)
        std::fill(expected[m.kept].begin() + static_cast<std::ptrdiff_t>(from),
                  expected[m.kept].begin() + static_cast<std::ptrdiff_t>(to), '\0');
    std::string notice = m.notice;
    // The number comes from the first range, so a case has to list the block it expects in the
    // notice first. The notice must contain %H, as replace throws when find returns npos.
    notice.replace(notice.find("%H"), 2, std::to_string(options.damaged[0].first));
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "out", options);
    // ok() tells whether the image could be processed at all; status() is 1 even then if something
    // was lost.
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    // Compares the whole list, so a second notice about the same damage would fail.
    EXPECT_EQ(outcome.notices, std::vector<std::string>{notice});
    EXPECT_EQ(tree_of(tmp / "out"), expected);
}

INSTANTIATE_TEST_SUITE_P(Readdisk, MarkedDamaged, ::testing::ValuesIn(marked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkedDamaged, BlocksNoEntryUsesChangeNothing) {
    auto s = sample_disk();
    Options options;
    // The boot blocks, unused blocks at the end of the disk, and a range that begins just past the
    // last block, 1759, and runs far beyond it.
    options.damaged = {{0, 1}, {1700, 1759}, {1760, 4000000000u}};
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "out", options);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_TRUE(outcome.notices.empty());
    EXPECT_EQ(tree_of(tmp / "out"), s.tree);
}

// A marked root is still read and its entries are followed, with a notice that some may be
// missing. This differs from a root whose checksum is really wrong, which makes the whole image be
// refused.
TEST(MarkedDamaged, TheRootIsReportedAndTheWalkGoesOn) {
    auto s = sample_disk();
    Options options;
    options.damaged = one(s.disk.root());
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "out", options);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    EXPECT_EQ(outcome.notices, std::vector<std::string>{
                                   "the root block 880 is marked damaged: entries it lists may be "
                                   "missing"});
    EXPECT_EQ(tree_of(tmp / "out"), s.tree);
}

// 4294967295 is the largest 32-bit number and must be read exactly; one more has to be refused,
// not wrapped round to 0. A single bad item spoils the whole list: "5," yields nothing although
// its 5 is valid.
TEST(BlockList, ReadsNumbersAndInclusiveRanges) {
    const auto ranges = parse_block_list("5,7-9,0,4294967295");
    ASSERT_TRUE(ranges);
    ASSERT_EQ(ranges->size(), 4u);
    EXPECT_EQ((*ranges)[1].first, 7u);
    EXPECT_EQ((*ranges)[1].last, 9u);
    EXPECT_EQ((*ranges)[3].first, 4294967295u);
    for (const char* bad : {"", ",", "5,", ",5", "9-7", "5-", "-5", "a", "5 ", "1-2-3", "0x10",
                            "4294967296", "+5", "5--6"})
        EXPECT_FALSE(parse_block_list(bad)) << bad;
}

}  // namespace
}  // namespace readdisk::test
