// Damaged disks: whatever is damaged is skipped with a notice that names it,
// every other file comes out byte-exact, and the status says something was
// lost. Images that are not disks end with a message and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "readdisk/walk.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

using Tree = std::map<std::string, std::string>;

// Returns the index of the first unused hash slot, so a test can add an entry without cutting off
// an existing chain. The directory must have a free slot, for the loop has no other end.
std::size_t empty_slot(const AdfWriter& d, std::uint32_t dir) {
    for (std::size_t i = at::TABLE;; ++i)
        if (d.get(dir, i) == 0) return i;
}

// The first entry of a hash chain of Many/ that holds more than one.
std::uint32_t head_of_a_long_chain(const SampleDisk& s) {
    // Looks at the head of each slot and takes the first one that links to a further entry. A
    // result of 0 means there is no such chain; 0 is the boot block and can never be an entry.
    for (std::size_t slot = at::TABLE; slot < at::TABLE + TABLE_SIZE; ++slot) {
        const std::uint32_t head = s.disk.get(s.many, slot);
        if (head != 0 && s.disk.get(head, at::HASH_CHAIN) != 0) return head;
    }
    return 0;
}

// The position in many_files is the number in the name, so the third file is "Many/n2". The block
// has to be the header of one of these files.
std::string many_name(const SampleDisk& s, std::uint32_t file) {
    const auto at = std::find(s.many_files.begin(), s.many_files.end(), file);
    return "Many/n" + std::to_string(at - s.many_files.begin());
}

// Works on its own copy, so the sample's tree stays complete. A lost directory takes everything
// below it along, while names that merely begin alike stay.
Tree without(Tree tree, const std::vector<std::string>& lost) {
    for (const auto& path : lost)
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first == path || it->first.rfind(path + "/", 0) == 0 ? tree.erase(it)
                                                                          : std::next(it);
    return tree;
}

// Searches for a part of the text, because many notices contain block numbers that the table of
// cases cannot know.
bool has_notice(const Outcome& outcome, const std::string& text) {
    return std::any_of(outcome.notices.begin(), outcome.notices.end(),
                       [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

// One kind of damage. The dos_type matters: OFS (0) data blocks have a header with type, sequence
// number, size and checksum that can be damaged, while FFS (1) data blocks are bare data.
struct Damage {
    const char* name;
    int dos_type;
    // Damages the disk; returns what no longer comes out.
    std::function<std::vector<std::string>(SampleDisk&)> apply;
    const char* notice;  // all of it or a part
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedDisk : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDisk, LosesOnlyWhatIsDamaged) {
    auto s = sample_disk(GetParam().dos_type);
    // Has to run before the image is taken below. It changes the disk in place and may also change
    // s.tree, as NestedTooDeep does.
    const auto lost = GetParam().apply(s);
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    EXPECT_TRUE(has_notice(outcome, GetParam().notice))
        << ::testing::PrintToString(outcome.notices);
    // Compares the complete tree, so this catches files lost needlessly as well as damaged ones
    // written by mistake.
    EXPECT_EQ(tree_of(tmp / "out"), without(s.tree, lost));
}

using Lost = std::vector<std::string>;

// Cases that use set() expect a complaint about the changed field, which works only if the block's
// checksum still holds afterwards; break_checksum() is for the cases where the checksum itself is
// the damage. An empty Lost means that every entry must still come out.
const Damage damages[] = {
    {"HashChainLoop", 1,
     [](SampleDisk& s) {
         // deep.txt becomes its own successor. It has already been visited when the link leads
         // back to it, so the chain ends there and the file is still extracted.
         s.disk.set(s.deep, at::HASH_CHAIN, s.deep);
         return Lost{};
     },
     "skipping the rest of a hash chain of directory Docs/Notes: block"},
    {"DirectoryContainsItself", 1,
     [](SampleDisk& s) {
         // A walk that did not remember the blocks it had visited would descend into this
         // directory forever.
         s.disk.set(s.notes, empty_slot(s.disk, s.notes), s.notes);
         return Lost{};
     },
     "is reached twice (a loop or a cross-link)"},
    {"DirectoryContainsTheRoot", 1,
     [](SampleDisk& s) {
         s.disk.set(s.notes, empty_slot(s.disk, s.notes), s.disk.root());
         return Lost{};
     },
     "is reached twice"},
    {"ExtensionChainLoop", 1,
     [](SampleDisk& s) {
         // The 196 blocks of big are listed as 72 in the header, 72 in the first extension block
         // and 52 in the second. Linking the second back to the first closes a loop.
         const auto& ext = s.disk.extension_blocks(s.big);
         s.disk.set(ext.back(), at::EXTENSION, ext.front());
         return Lost{"big"};
     },
     "skipping big: extension chain: block"},
    {"CrossLinkedDataBlock", 1,
     [](SampleDisk& s) {
         // Docs/ comes before readme.txt in hash order, so deep.txt keeps the block.
         s.disk.set(s.readme, at::TABLE + 71, s.disk.data_blocks(s.deep)[0]);
         return Lost{"readme.txt"};
     },
     "skipping readme.txt: data block 1: block"},
    {"EntryOutOfRange", 1,
     [](SampleDisk& s) {
         // The disk has blocks 0 to 1759, so 1760 is the first number past its end.
         s.disk.set(s.disk.root(), empty_slot(s.disk, s.disk.root()), 1760);
         return Lost{};
     },
     "skipping the rest of a hash chain of the root directory: block number 1760 is out of range "
     "(2..1759)"},
    {"DataBlockInTheBootBlock", 1,
     [](SampleDisk& s) {
         // A file's table is filled from its last slot downwards, so TABLE + 71 holds data block
         // 1. Block 1 exists on the disk but belongs to the boot area, and the usable numbers
         // start at 2.
         s.disk.set(s.readme, at::TABLE + 71, 1);
         return Lost{"readme.txt"};
     },
     "skipping readme.txt: data block 1: block number 1 is out of range"},
    {"ExtensionOutOfRange", 1,
     [](SampleDisk& s) {
         s.disk.set(s.disk.extension_blocks(s.big)[0], at::EXTENSION, 99999);
         return Lost{"big"};
     },
     "skipping big: extension chain: block number 99999 is out of range"},
    {"SizeLargerThanTheBlocks", 1,
     [](SampleDisk& s) {
         // One byte more than the single 512-byte block of readme.txt can hold, which makes two
         // blocks necessary.
         s.disk.set(s.readme, at::BYTE_SIZE, 513);
         return Lost{"readme.txt"};
     },
     "skipping readme.txt: the size needs 2 data blocks but the block list ends after 1"},
    {"SizeSmallerThanTheBlocks", 1,
     [](SampleDisk& s) {
         // 500 bytes fit into one block while deep.txt lists two. A surplus block counts as damage
         // just as a missing one does.
         s.disk.set(s.deep, at::BYTE_SIZE, 500);
         return Lost{"Docs/Notes/deep.txt"};
     },
     "skipping Docs/Notes/deep.txt: more data blocks are listed than the size needs (1)"},
    {"SizeLargerThanTheDisk", 1,
     [](SampleDisk& s) {
         s.disk.set(s.big, at::BYTE_SIZE, 0xFFFFFFFF);
         return Lost{"big"};
     },
     "skipping big: size 4294967295 is larger than the disk"},
    {"TableOverfull", 1,
     [](SampleDisk& s) {
         // This field tells how many table slots are in use. A count of 73 would lead a reader
         // past the 72 slots into the fields behind them.
         s.disk.set(s.big, at::HIGH_SEQ, 73);
         return Lost{"big"};
     },
     "lists 73 data blocks, at most 72 fit"},
    {"ExtensionOfWrongType", 1,
     [](SampleDisk& s) {
         s.disk.set(s.disk.extension_blocks(s.big)[1], at::TYPE, T_DATA);
         return Lost{"big"};
     },
     "is not a file extension block (type 8)"},
    {"OfsDataSizesDoNotAddUp", 0,
     [](SampleDisk& s) {
         // The file goes on in a second block, so the first has to be full with 488 bytes.
         // Accepting 400 would shift everything after it.
         s.disk.set(s.disk.data_blocks(s.deep)[0], at::DATA_SIZE, 400);
         return Lost{"Docs/Notes/deep.txt"};
     },
     "skipping Docs/Notes/deep.txt: data block 1 holds 400 bytes where the file size needs 488"},
    {"OfsDataOutOfSequence", 0,
     [](SampleDisk& s) {
         // An OFS data block records its place in the file, counted from 1. The second block now
         // claims to be the first.
         s.disk.set(s.disk.data_blocks(s.deep)[1], at::HIGH_SEQ, 1);
         return Lost{"Docs/Notes/deep.txt"};
     },
     "data block 2 belongs to another file or place"},
    {"OfsDataBlockOverwritten", 0,
     [](SampleDisk& s) {
         // Overwrites all 512 / 4 = 128 words, header fields included, so the type word no longer
         // marks a data block.
         for (std::size_t i = 0; i < BLOCK_SIZE / 4; ++i)
             s.disk.set(s.disk.data_blocks(s.readme)[0], i, 0x5A5A5A5A);
         return Lost{"readme.txt"};
     },
     ") is not a data block"},
    {"OfsDataChecksum", 0,
     [](SampleDisk& s) {
         s.disk.break_checksum(s.disk.data_blocks(s.big)[100]);
         return Lost{"big"};
     },
     "skipping big: data block 101 has a bad checksum"},
    {"FirstOfAChainOverwritten", 0,
     [](SampleDisk& s) {
         // Only the contents of the chain's first file are damaged. Its header and chain link are
         // intact, so the files behind it must still come out.
         const std::uint32_t head = head_of_a_long_chain(s);
         s.disk.break_checksum(s.disk.data_blocks(head)[0]);
         return Lost{many_name(s, head)};
     },
     "data block 1 has a bad checksum"},
    {"FirstOfAChainWithABadHeader", 1,
     [](SampleDisk& s) {
         // Here the header itself is damaged, yet its chain link is still followed; giving up at
         // this block would lose the rest of the chain as well.
         const std::uint32_t head = head_of_a_long_chain(s);
         s.disk.break_checksum(head);
         return Lost{many_name(s, head)};
     },
     "has a bad checksum"},
    {"ChainFromABadHeaderLeavesTheDirectory", 1,
     [](SampleDisk& s) {
         // The damaged header's chain link now points into another directory.
         const std::uint32_t head = head_of_a_long_chain(s);
         // The true successor has to be read before the link is overwritten, or the files behind
         // the head could no longer be listed as lost.
         const std::uint32_t rest = s.disk.get(head, at::HASH_CHAIN);
         s.disk.set(head, at::HASH_CHAIN, s.deep);
         // Comes after the change of the link, so the block really ends up with a wrong checksum.
         // That is what makes the walk doubt the link and check that the next entry belongs to
         // this directory.
         s.disk.break_checksum(head);
         Lost lost{many_name(s, head)};
         // Everything behind the head is cut off from Many/, so each of those files is lost too.
         // deep.txt is not among them: it is refused here but still found in its own directory.
         for (std::uint32_t b = rest; b != 0; b = s.disk.get(b, at::HASH_CHAIN))
             lost.push_back(many_name(s, b));
         return lost;
     },
     ", reached from a damaged header, is not in it"},
    {"EntryOfWrongType", 1,
     [](SampleDisk& s) {
         // Block 1700 is unused and holds zeros, so its type reads as 0 instead of the 2 of a
         // header block.
         s.disk.set(s.disk.root(), empty_slot(s.disk, s.disk.root()), 1700);
         return Lost{};
     },
     "skipping the rest of a hash chain of the root directory: entry block 1700 has type 0, not 2"},
    {"EntryWithWrongKey", 1,
     [](SampleDisk& s) {
         // A header repeats its own block number. With a wrong one the block is not accepted as an
         // entry, even though its checksum holds.
         s.disk.set(s.readme, at::HEADER_KEY, 5);
         return Lost{"readme.txt"};
     },
     "carries the wrong block number"},
    {"UnknownSecondaryType", 1,
     [](SampleDisk& s) {
         s.disk.set(s.readme, at::SEC_TYPE, 7);
         return Lost{"readme.txt"};
     },
     "skipping readme.txt: header block"},
    {"NameOver30Bytes", 1,
     [](SampleDisk& s) {
         // The byte before the name is its length, and 30 is the most a name may have.
         s.disk.set_byte(s.readme, at::NAME_BYTE, 31);
         return Lost{"readme.txt"};
     },
     "has a name of 31 bytes, over 30"},
    {"FileHeaderChecksum", 1,
     [](SampleDisk& s) {
         // The notice still gives the file's full path, so the name is taken from the damaged
         // header even though its contents are not trusted.
         s.disk.break_checksum(s.deep);
         return Lost{"Docs/Notes/deep.txt"};
     },
     "skipping Docs/Notes/deep.txt: header block"},
    {"DirectoryHeaderChecksum", 1,
     [](SampleDisk& s) {
         // The directory is not entered, so deep.txt below it is lost as well although its own
         // blocks are intact.
         s.disk.break_checksum(s.notes);
         return Lost{"Docs/Notes"};
     },
     "skipping Docs/Notes: header block"},
    {"ExtensionChecksum", 1,
     [](SampleDisk& s) {
         s.disk.break_checksum(s.disk.extension_blocks(s.big)[0]);
         return Lost{"big"};
     },
     "has a bad checksum"},
    {"NestedTooDeep", 1,
     [](SampleDisk& s) {
         std::uint32_t dir = s.disk.root();
         std::string path;
         // Runs MAX_DEPTH + 1 = 201 times, each round nesting one more directory in the last.
         for (int i = 0; i <= MAX_DEPTH; ++i) {
             dir = s.disk.add_dir(dir, "d");
             path += path.empty() ? "d" : "/d";
             // The first 200 directories must be created and go into the expected tree; the 201st
             // is the one refused. Since s.tree is extended here, nothing is returned as lost.
             if (i < MAX_DEPTH) s.tree[path] = "<dir>";
         }
         return Lost{};
     },
     ": it is nested deeper than 200 levels"},
};

INSTANTIATE_TEST_SUITE_P(Readdisk, DamagedDisk, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

// With -k a damaged file is written at its size, zeros where blocks are unreadable.
struct Kept {
    const char* name;
    int dos_type;
    // Damages one file; returns its path and the byte ranges that become zeros.
    std::function<std::pair<std::string, std::vector<std::pair<std::size_t, std::size_t>>>(
        SampleDisk&)>
        apply;
    // The beginning of the notice; block numbers that vary may follow it.
    const char* notice;
};

void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }

class KeptDamaged : public ::testing::TestWithParam<Kept> {};

TEST_P(KeptDamaged, IsWrittenWithZerosWhereBlocksAreUnreadable) {
    auto s = sample_disk(GetParam().dos_type);
    const auto [path, zeros] = GetParam().apply(s);
    // Each range runs from its first byte up to, but not including, its last. An empty list means
    // the file has to come out whole despite the damage.
    for (const auto& [from, to] : zeros)
        std::fill(s.tree[path].begin() + static_cast<std::ptrdiff_t>(from),
                  s.tree[path].begin() + static_cast<std::ptrdiff_t>(to), '\0');
    TempDir tmp;
    Options keep;
    keep.keep = true;
    const auto outcome = extract_image(s.disk.image(), tmp / "out", keep);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    // One notice per file, however many of its blocks are unreadable.
    ASSERT_EQ(outcome.notices.size(), 1u);
    EXPECT_EQ(outcome.notices[0].rfind(GetParam().notice, 0), 0u) << outcome.notices[0];
    EXPECT_EQ(tree_of(tmp / "out"), s.tree);
}

const Kept kept[] = {
    {"OfsDataChecksum", 0,
     [](SampleDisk& s) {
         // Block 101 of an OFS file covers bytes 100 * 488 = 48800 up to 49288.
         s.disk.break_checksum(s.disk.data_blocks(s.big)[100]);
         return std::make_pair(std::string("big"),
                               std::vector<std::pair<std::size_t, std::size_t>>{
                                   {100 * OFS_DATA_SIZE, 101 * OFS_DATA_SIZE}});
     },
     "keeping big with 1 of 205 data blocks zero-filled: data block 101 has a bad checksum"},
    {"BrokenExtensionChain", 1,
     [](SampleDisk& s) {
         // The header and the first extension block still list 2 * 72 = 144 blocks, or 73728
         // bytes. The other 196 - 144 = 52 blocks are unknown, so zeros fill the file from there
         // to its end at 100000.
         s.disk.set(s.disk.extension_blocks(s.big)[0], at::EXTENSION, 99999);
         return std::make_pair(std::string("big"),
                               std::vector<std::pair<std::size_t, std::size_t>>{
                                   {2 * TABLE_SIZE * BLOCK_SIZE, 100000}});
     },
     "keeping big with 52 of 196 data blocks zero-filled: extension chain: block number 99999 is "
     "out of range (2..1759)"},
    {"DataBlockOutOfRangeAndCrossLinked", 1,
     [](SampleDisk& s) {
         // Docs/ comes before big in hash order: deep.txt keeps its block.
         s.disk.set(s.big, at::TABLE + 71, 7777);
         // Slot 70 holds data block 2. Both blocks are counted and filled with zeros, 1024 bytes
         // in all, but the notice gives the reason for the first only.
         s.disk.set(s.big, at::TABLE + 70, s.disk.data_blocks(s.deep)[0]);
         return std::make_pair(std::string("big"),
                               std::vector<std::pair<std::size_t, std::size_t>>{
                                   {0, 2 * BLOCK_SIZE}});
     },
     "keeping big with 2 of 196 data blocks zero-filled: data block 1: block number 7777 is out "
     "of range (2..1759)"},
    {"HeaderChecksum", 1,
     [](SampleDisk& s) {
         // The size and block list in the header are used despite the bad checksum, and both data
         // blocks turn out readable, hence "0 of 2".
         s.disk.break_checksum(s.deep);
         return std::make_pair(std::string("Docs/Notes/deep.txt"),
                               std::vector<std::pair<std::size_t, std::size_t>>{});
     },
     "keeping Docs/Notes/deep.txt with 0 of 2 data blocks zero-filled: header block"},
};

INSTANTIATE_TEST_SUITE_P(Readdisk, KeptDamaged, ::testing::ValuesIn(kept),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Readdisk, KeepingStillSkipsAFileWhoseSizeIsBeyondTheDisk) {
    auto s = sample_disk();
    // Keeping a file means writing it at its stated size, which here would be almost 4 GiB from a
    // disk of 901120 bytes.
    s.disk.set(s.big, at::BYTE_SIZE, 0xFFFFFFFF);
    TempDir tmp;
    Options keep;
    keep.keep = true;
    const auto outcome = extract_image(s.disk.image(), tmp / "out", keep);
    EXPECT_EQ(outcome.notices,
              std::vector<std::string>{"skipping big: size 4294967295 is larger than the disk"});
    EXPECT_EQ(tree_of(tmp / "out"), without(s.tree, {"big"}));
}

// Files whose size asks for far more blocks than they list: -k would write
// each at full size, so a small image could write many times its size.
TEST(Readdisk, KeepingZeroFillsNoMoreThanTheDiskHolds) {
    AdfWriter disk(1, 1760);
    for (const char* name : {"a", "b", "c"}) {
        const std::uint32_t f = disk.add_file(disk.root(), name, Bytes(10, 'x'));
        // 600000 bytes need 1172 blocks and only one is listed, leaving 1171 to fill with zeros.
        // One such file stays below the disk's 1760 blocks; two would need 2342, so the allowance
        // has to be counted over the whole run.
        disk.set(f, at::BYTE_SIZE, 600000);
    }
    TempDir tmp;
    Options keep;
    keep.keep = true;
    const auto outcome = extract_image(disk.image(), tmp / "out", keep);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 1);
    ASSERT_EQ(outcome.notices.size(), 3u);
    EXPECT_EQ(outcome.notices[0].rfind("keeping ", 0), 0u) << outcome.notices[0];
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(outcome.notices[i].rfind("skipping ", 0), 0u) << outcome.notices[i];
        const std::string tail = "; its zero-filled blocks would pass the size of the disk";
        EXPECT_TRUE(outcome.notices[i].ends_with(tail)) << outcome.notices[i];
    }
    const Tree tree = tree_of(tmp / "out");
    // Just one of the three files is written, and at its full size. The test leaves open which
    // one, as that depends on the order of the walk.
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->second.size(), 600000u);
}

struct NotADisk {
    const char* name;
    // Changes the finished image byte by byte, so no checksum is brought up to date afterwards.
    std::function<void(Bytes&)> apply;
    const char* message;
};

void PrintTo(const NotADisk& d, std::ostream* os) { *os << d.name; }

class NotADiskImage : public ::testing::TestWithParam<NotADisk> {};

TEST_P(NotADiskImage, IsRejectedBeforeAnythingIsWritten) {
    Bytes image = sample_disk().disk.image();
    GetParam().apply(image);
    TempDir tmp;
    const auto outcome = extract_image(image, tmp / "out");
    EXPECT_EQ(outcome.error, GetParam().message);
    EXPECT_EQ(outcome.status(), 1);
    // Looks at the parent directory, so even an empty "out" would be noticed.
    EXPECT_TRUE(tree_of(tmp.path()).empty());
}

// Numbers on the disk are big-endian: byte 3 of the root block is the low byte of its type, byte
// 511 that of its secondary type. Changing them spoils the checksum too, but the type has to be
// reported first. The flipped bit at byte 300 shows only in the checksum. HalfADisk has 880
// blocks, so the root is looked for in the middle, at 440.
const NotADisk not_disks[] = {
    {"SizeNotBlocks", [](Bytes& b) { b.pop_back(); }, "image size 901119 is not a multiple of 512"},
    {"Empty", [](Bytes& b) { b.clear(); }, "image size 0 is too small for a disk"},
    {"NoDosSignature", [](Bytes& b) { b[0] = 'K'; },
     "not an AmigaDOS disk: no DOS signature in the boot block"},
    {"LongNamesDos6", [](Bytes& b) { b[3] = 6; },
     "unsupported file system DOS\\6 (long file names)"},
    {"LongNamesDos7", [](Bytes& b) { b[3] = 7; },
     "unsupported file system DOS\\7 (long file names)"},
    {"UnknownDosType", [](Bytes& b) { b[3] = 8; }, "unsupported file system DOS\\8"},
    {"RootOfWrongType", [](Bytes& b) { b[880 * 512 + 3] = 8; }, "root block 880 has type 8, not 2"},
    {"RootOfWrongSecondaryType", [](Bytes& b) { b[880 * 512 + 511] = 2; },
     "root block 880 has secondary type 2, not 1"},
    {"RootChecksum", [](Bytes& b) { b[880 * 512 + 300] ^= 1; },
     "root block 880 has a bad checksum"},
    {"HalfADisk", [](Bytes& b) { b.resize(880 * 512); }, "root block 440 has type 0, not 2"},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readdisk, NotADiskImage, ::testing::ValuesIn(not_disks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace readdisk::test
