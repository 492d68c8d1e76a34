// Images that are not disks, or are damaged: each ends with a message that
// says what is wrong, never a crash or a hang.
#include <gtest/gtest.h>

#include <functional>

#include "readdisk/extract.h"
#include "readdisk/image.h"
#include "readdisk/walk.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

std::size_t empty_slot(const AdfWriter& d, std::uint32_t dir) {
    for (std::size_t i = at::TABLE;; ++i)
        if (d.get(dir, i) == 0) return i;
}

struct Damage {
    const char* name;
    int dos_type;
    std::function<void(SampleDisk&)> apply;
    const char* message;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedDisk : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDisk, FailsWithAClearMessage) {
    auto s = sample_disk(GetParam().dos_type);
    GetParam().apply(s);
    TempDir tmp;
    const auto outcome = extract_image(s.disk.image(), tmp / "out");
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error.find(GetParam().message), std::string::npos) << outcome.error;
}

const Damage damages[] = {
    {"HashChainLoop", 1, [](SampleDisk& s) { s.disk.set(s.deep, at::HASH_CHAIN, s.deep); },
     "directory Docs/Notes: hash chain: block"},
    {"DirectoryContainsItself", 1,
     [](SampleDisk& s) { s.disk.set(s.notes, empty_slot(s.disk, s.notes), s.notes); },
     "is reached twice"},
    {"DirectoryContainsTheRoot", 1,
     [](SampleDisk& s) { s.disk.set(s.notes, empty_slot(s.disk, s.notes), s.disk.root()); },
     "is reached twice"},
    {"ExtensionChainLoop", 1,
     [](SampleDisk& s) {
         const auto& ext = s.disk.extension_blocks(s.big);
         s.disk.set(ext.back(), at::EXTENSION, ext.front());
     },
     "file big: extension chain: block"},
    {"CrossLinkedDataBlock", 1,
     [](SampleDisk& s) { s.disk.set(s.readme, at::TABLE + 71, s.disk.data_blocks(s.deep)[0]); },
     "is reached twice"},
    {"EntryOutOfRange", 1,
     [](SampleDisk& s) { s.disk.set(s.disk.root(), empty_slot(s.disk, s.disk.root()), 1760); },
     "the root directory: hash chain: block number 1760 is out of range (2..1759)"},
    {"DataBlockInTheBootBlock", 1, [](SampleDisk& s) { s.disk.set(s.readme, at::TABLE + 71, 1); },
     "file readme.txt: data block 1: block number 1 is out of range"},
    {"ExtensionOutOfRange", 1,
     [](SampleDisk& s) { s.disk.set(s.disk.extension_blocks(s.big)[0], at::EXTENSION, 99999); },
     "file big: extension chain: block number 99999 is out of range"},
    {"SizeLargerThanTheBlocks", 1, [](SampleDisk& s) { s.disk.set(s.readme, at::BYTE_SIZE, 513); },
     "file readme.txt: the size needs 2 data blocks but the block list ends after 1"},
    {"SizeSmallerThanTheBlocks", 1, [](SampleDisk& s) { s.disk.set(s.deep, at::BYTE_SIZE, 500); },
     "file Docs/Notes/deep.txt: more data blocks are listed than the size needs (1)"},
    {"SizeLargerThanTheDisk", 1,
     [](SampleDisk& s) { s.disk.set(s.big, at::BYTE_SIZE, 0xFFFFFFFF); },
     "file big: size 4294967295 is larger than the disk"},
    {"TableOverfull", 1, [](SampleDisk& s) { s.disk.set(s.big, at::HIGH_SEQ, 73); },
     "lists 73 data blocks, at most 72 fit"},
    {"ExtensionOfWrongType", 1,
     [](SampleDisk& s) { s.disk.set(s.disk.extension_blocks(s.big)[1], at::TYPE, T_DATA); },
     "is not a file extension block (type 8)"},
    {"OfsDataSizesDoNotAddUp", 0,
     [](SampleDisk& s) { s.disk.set(s.disk.data_blocks(s.deep)[0], at::DATA_SIZE, 400); },
     "file Docs/Notes/deep.txt: data block 1 holds 400 bytes where the file size needs 488"},
    {"OfsDataOutOfSequence", 0,
     [](SampleDisk& s) { s.disk.set(s.disk.data_blocks(s.deep)[1], at::HIGH_SEQ, 1); },
     "data block 2 belongs to another file or place"},
    {"OfsDataBlockOfWrongType", 0,
     [](SampleDisk& s) { s.disk.set(s.disk.data_blocks(s.readme)[0], at::TYPE, T_LIST); },
     "is not a data block"},
    {"EntryOfWrongType", 1,
     [](SampleDisk& s) { s.disk.set(s.disk.root(), empty_slot(s.disk, s.disk.root()), 1700); },
     "entry block 1700 has type 0, not 2"},
    {"EntryWithWrongKey", 1, [](SampleDisk& s) { s.disk.set(s.readme, at::HEADER_KEY, 5); },
     "carries the wrong block number"},
    {"UnknownSecondaryType", 1, [](SampleDisk& s) { s.disk.set(s.readme, at::SEC_TYPE, 7); },
     "(readme.txt) has unknown secondary type 7"},
    {"NameOver30Bytes", 1, [](SampleDisk& s) { s.disk.set_byte(s.readme, at::NAME_BYTE, 31); },
     "has a name of 31 bytes, over 30"},
    {"HeaderChecksum", 1, [](SampleDisk& s) { s.disk.break_checksum(s.deep); },
     "directory Docs/Notes: entry block"},
    {"ExtensionChecksum", 1,
     [](SampleDisk& s) { s.disk.break_checksum(s.disk.extension_blocks(s.big)[0]); },
     "has a bad checksum"},
    {"OfsDataChecksum", 0,
     [](SampleDisk& s) { s.disk.break_checksum(s.disk.data_blocks(s.big)[100]); },
     "file big: data block 101 has a bad checksum"},
    {"NestedTooDeep", 1,
     [](SampleDisk& s) {
         std::uint32_t dir = s.disk.root();
         for (int i = 0; i <= MAX_DEPTH; ++i) dir = s.disk.add_dir(dir, "d");
     },
     "is nested deeper than 200 levels"},
    {"TwoEntriesOfOneName", 1, [](SampleDisk& s) { s.disk.add_dir(s.docs, "Notes"); },
     "directory Docs holds two entries named Notes"},
};

INSTANTIATE_TEST_SUITE_P(Readdisk, DamagedDisk, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotADisk {
    const char* name;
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
    EXPECT_TRUE(tree_of(tmp.path()).empty());
}

const NotADisk not_disks[] = {
    {"SizeNotBlocks", [](Bytes& b) { b.pop_back(); }, "image size 901119 is not a multiple of 512"},
    {"Empty", [](Bytes& b) { b.clear(); }, "image size 0 is too small for a disk"},
    {"NoDosSignature", [](Bytes& b) { b[0] = 'K'; },
     "not an AmigaDOS disk: no DOS signature in the boot block"},
    {"LongNameFileSystem", [](Bytes& b) { b[3] = 6; }, "unsupported file system DOS\\6"},
    {"RootOfWrongType", [](Bytes& b) { b[880 * 512 + 3] = 8; }, "root block 880 has type 8, not 2"},
    {"RootOfWrongSecondaryType", [](Bytes& b) { b[880 * 512 + 511] = 2; },
     "root block 880 has secondary type 2, not 1"},
    {"RootChecksum", [](Bytes& b) { b[880 * 512 + 300] ^= 1; },
     "root block 880 has a bad checksum"},
    {"HalfADisk", [](Bytes& b) { b.resize(880 * 512); }, "root block 440 has type 0, not 2"},
};

INSTANTIATE_TEST_SUITE_P(Readdisk, NotADiskImage, ::testing::ValuesIn(not_disks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace readdisk::test
