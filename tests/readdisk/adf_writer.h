#pragma once
// Builds Amiga floppy images in memory for the tests: boot block, root,
// bitmap, directories, links, and files with OFS or FFS data blocks and
// extension blocks, every checksum right.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace readdisk::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t DEFAULT_DAYS = 16000;  // 2021-10-22

class AdfWriter {
public:
    // dos_type 0..5 as in DOS\0..DOS\5 (bit 0: FFS, bit 1: international hash).
    // The root goes to `root`, by default to the middle block.
    explicit AdfWriter(int dos_type = 1, std::uint32_t blocks = 1760, std::uint32_t root = 0);

    std::uint32_t root() const { return root_; }
    bool ffs() const { return (dos_type_ & 1) != 0; }

    // Each returns the new header block. Names are stored as raw bytes.
    std::uint32_t add_dir(std::uint32_t parent, const std::string& name);
    std::uint32_t add_file(std::uint32_t parent, const std::string& name, const Bytes& data);
    // A bare link header of `sec_type`, pointing nowhere.
    std::uint32_t add_link(std::uint32_t parent, const std::string& name, std::int32_t sec_type);
    // A hard link to the file or directory `real` (added to its chain of links).
    std::uint32_t add_hard_link(std::uint32_t parent, const std::string& name, std::uint32_t real);
    // A soft link holding the Amiga path `path`.
    std::uint32_t add_soft_link(std::uint32_t parent, const std::string& name,
                                const std::string& path);
    void set_protect(std::uint32_t header, std::uint32_t bits);
    void set_comment(std::uint32_t header, const std::string& comment);

    // The blocks of a file made by add_file, in file order.
    const std::vector<std::uint32_t>& data_blocks(std::uint32_t file) const;
    const std::vector<std::uint32_t>& extension_blocks(std::uint32_t file) const;

    // Raw access for damaging an image; image() still makes the checksums right.
    std::uint32_t get(std::uint32_t block, std::size_t index) const;
    void set(std::uint32_t block, std::size_t index, std::uint32_t value);
    void set_byte(std::uint32_t block, std::size_t offset, std::uint8_t value);
    // image() leaves this block's checksum off by one.
    void break_checksum(std::uint32_t block) { broken_.push_back(block); }

    Bytes image() const;

private:
    std::uint32_t allocate();
    std::uint32_t add_header(std::uint32_t parent, const std::string& name, std::int32_t sec_type);
    std::size_t hash(const std::string& name) const;

    int dos_type_;
    std::uint32_t blocks_;
    std::uint32_t root_;
    std::uint32_t next_free_ = 2;
    Bytes bytes_;
    std::vector<std::uint32_t> summed_;  // blocks whose checksum is at long 5
    std::vector<std::uint32_t> broken_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> data_, extensions_;
};

}  // namespace readdisk::test
