#pragma once
// The raw disk: 512-byte blocks of big-endian longs, checked boot and root.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "cli/image_limits.h"

namespace readdisk {

inline constexpr std::size_t BLOCK_SIZE = 512;
inline constexpr std::size_t TABLE_SIZE = 72;  // hash table and data-block table entries
inline constexpr std::size_t MAX_NAME = 30;
inline constexpr std::size_t MAX_COMMENT = 79;
inline constexpr std::size_t SOFTLINK_OFFSET = 24;  // the target path, NUL-terminated
inline constexpr std::size_t MAX_SOFTLINK = BLOCK_SIZE - 224;
inline constexpr std::size_t OFS_DATA_OFFSET = 24;
inline constexpr std::size_t OFS_DATA_SIZE = BLOCK_SIZE - OFS_DATA_OFFSET;
inline constexpr std::size_t MAX_IMAGE_SIZE = vrax::MAX_DISK_IMAGE_SIZE;

inline constexpr std::int32_t T_HEADER = 2, T_DATA = 8, T_LIST = 16;
inline constexpr std::int32_t ST_ROOT = 1, ST_USERDIR = 2, ST_SOFTLINK = 3, ST_LINKDIR = 4,
                              ST_FILE = -3, ST_LINKFILE = -4;

// Indexes of the longs in a block.
namespace at {
inline constexpr std::size_t TYPE = 0, HEADER_KEY = 1, HIGH_SEQ = 2, DATA_SIZE = 3, NEXT_DATA = 4,
                             CHECKSUM = 5, TABLE = 6, PROTECT = 80, BYTE_SIZE = 81, DAYS = 105,
                             MINS = 106, TICKS = 107, REAL_ENTRY = 117, HASH_CHAIN = 124, PARENT = 125, EXTENSION = 126,
                             SEC_TYPE = 127;
inline constexpr std::size_t COMMENT_BYTE = 328;  // BCPL strings: length, then the bytes
inline constexpr std::size_t NAME_BYTE = 432;
}  // namespace at

class Block {
public:
    explicit Block(const std::uint8_t* bytes) : p_(bytes) {}
    std::uint32_t u32(std::size_t index) const;
    std::int32_t s32(std::size_t index) const { return static_cast<std::int32_t>(u32(index)); }
    // Entry `i` of the table at longs 6..77; tables are filled from the last long down.
    std::uint32_t table(std::size_t i) const { return u32(at::TABLE + TABLE_SIZE - 1 - i); }
    const std::uint8_t* bytes() const { return p_; }
    // The longs add up to zero.
    bool checksum_ok() const;
    std::size_t name_length() const { return p_[at::NAME_BYTE]; }
    // The name bytes, at most MAX_NAME of them.
    std::string name() const;
    // The comment bytes, at most MAX_COMMENT of them.
    std::string comment() const;
    // The path a soft link holds, up to its NUL.
    std::string softlink_path() const;
    // The date of a header block (days since 1978, minutes, ticks of 1/50 s) as Unix time.
    std::timespec date() const;

private:
    const std::uint8_t* p_;
};

class Image {
public:
    // Throws DiskError unless the size, the boot signature and a root block are
    // right. The root is looked for in the middle of the image and, failing
    // that, where a double- or high-density floppy keeps it (blocks 880 and
    // 1760), so that dumps with extra cylinders open.
    explicit Image(std::vector<std::uint8_t> bytes);
    std::uint32_t blocks() const { return blocks_; }
    std::uint32_t root() const { return root_; }
    bool ffs() const { return (dos_type_ & 1) != 0; }
    // Names compare with ISO-8859-1 case folding (DOS\2..DOS\5), else ASCII only.
    bool international() const { return dos_type_ >= 2; }
    // The flags of DOS\0..DOS\5: bit 0 FFS, bit 1 international, bit 2 directory cache.
    int dos_type() const { return dos_type_; }
    // `number` must be below blocks().
    Block block(std::uint32_t number) const { return Block(bytes_.data() + number * BLOCK_SIZE); }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t blocks_ = 0;
    std::uint32_t root_ = 0;
    int dos_type_ = 0;
};

}  // namespace readdisk
