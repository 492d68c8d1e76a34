/*
 * Builds a disk image in one zero-filled byte vector, addressed by block number. The constructor
 * writes the boot and root fields; each add method then takes fresh blocks from allocate() and
 * hooks a header into its parent's hash table, so a parent must exist before its entries.
 * Checksums and the bitmap are not kept up to date along the way: summed_ and broken_ only collect
 * block numbers, and image() computes the rest on a copy. Raw changes through set() and set_byte()
 * can therefore come at any point before image().
 */
#include "adf_writer.h"

#include <algorithm>
#include <stdexcept>

#include "readdisk/image.h"

namespace readdisk::test {
namespace {

// Stores the highest byte first, whatever the host's byte order: 880, or 0x370, becomes 00 00 03
// 70.
void put32(Bytes& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The bytes are widened to 32 unsigned bits before the shift, since a byte of 0x80 or more shifted
// by 24 as an int would reach the sign bit.
std::uint32_t get32(const Bytes& b, std::size_t offset) {
    return std::uint32_t{b[offset]} << 24 | std::uint32_t{b[offset + 1]} << 16 |
           std::uint32_t{b[offset + 2]} << 8 | b[offset + 3];
}

// The bitmap sits right behind the root, so the root cannot be the disk's last block. allocate()
// steps over both.
std::uint32_t bitmap_block(std::uint32_t root) { return root + 1; }

}  // namespace

// A root_block of 0 selects the middle, 880 for 1760 blocks. Since all bytes start as zero, only
// fields with other values are written here and in the add methods.
AdfWriter::AdfWriter(int dos_type, std::uint32_t blocks, std::uint32_t root_block)
    : dos_type_(dos_type),
      blocks_(blocks),
      root_(root_block != 0 ? root_block : blocks / 2),
      bytes_(blocks * BLOCK_SIZE, 0) {
    bytes_[0] = 'D';
    bytes_[1] = 'O';
    bytes_[2] = 'S';
    bytes_[3] = static_cast<std::uint8_t>(dos_type);
    put32(bytes_, 8, root());
    const std::uint32_t r = root();
    set(r, at::TYPE, T_HEADER);
    set(r, 3, TABLE_SIZE);
    set(r, 78, 0xFFFFFFFF);  // bitmap valid
    set(r, 79, bitmap_block(r));
    set(r, at::DAYS, DEFAULT_DAYS);
    set(r, at::SEC_TYPE, ST_ROOT);
    set_byte(r, at::NAME_BYTE, 4);
    for (int i = 0; i < 4; ++i) set_byte(r, at::NAME_BYTE + 1 + i, "Test"[i]);
    // The bitmap block is not listed here because its checksum is at long 0; image() handles it
    // separately.
    summed_.push_back(r);
}

// Hands out blocks in rising order and never takes one back, so image() can treat everything below
// next_free_ as used. With the root at 880, block 879 is followed by 882. A full disk throws,
// which can leave a file half built with its header already linked.
std::uint32_t AdfWriter::allocate() {
    while (next_free_ == root() || next_free_ == bitmap_block(root())) ++next_free_;
    if (next_free_ >= blocks_) throw std::runtime_error("test disk full");
    return next_free_++;
}

// Folds letters to capitals first, so names that differ only in case share a slot. For "a", h
// starts at the length 1 and becomes 1 * 13 + 65 = 78 before the final remainder. The
// international variant also folds 0xE0 to 0xFE, except the division sign 0xF7, which is no
// letter.
std::size_t AdfWriter::hash(const std::string& name) const {
    const bool international = (dos_type_ & 2) != 0;
    std::uint32_t h = static_cast<std::uint32_t>(name.size());
    for (const char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (international && c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c -= 32;
        h = (h * 13 + c) & 0x7FF;
    }
    return h % TABLE_SIZE;
}

// Neither the parent's type nor a duplicate name is checked: a second entry of the same name
// simply joins the same chain.
std::uint32_t AdfWriter::add_header(std::uint32_t parent, const std::string& name,
                                    std::int32_t sec_type) {
    const std::uint32_t b = allocate();
    set(b, at::TYPE, T_HEADER);
    set(b, at::HEADER_KEY, b);
    set(b, at::DAYS, DEFAULT_DAYS);
    set(b, at::PARENT, parent);
    set(b, at::SEC_TYPE, static_cast<std::uint32_t>(sec_type));
    set_byte(b, at::NAME_BYTE, static_cast<std::uint8_t>(name.size()));
    for (std::size_t i = 0; i < name.size() && i < MAX_NAME; ++i)
        set_byte(b, at::NAME_BYTE + 1 + i, static_cast<std::uint8_t>(name[i]));
    // The new header goes to the front of its chain, so the slot's old value must be saved in it
    // before the slot is overwritten. Adding A and then B to one slot gives slot, B, A, 0.
    const std::size_t slot = at::TABLE + hash(name);
    set(b, at::HASH_CHAIN, get(parent, slot));
    set(parent, slot, b);
    summed_.push_back(b);
    return b;
}

std::uint32_t AdfWriter::add_dir(std::uint32_t parent, const std::string& name) {
    return add_header(parent, name, ST_USERDIR);
}

std::uint32_t AdfWriter::add_link(std::uint32_t parent, const std::string& name,
                                  std::int32_t sec_type) {
    return add_header(parent, name, sec_type);
}

// A target whose type is not ST_USERDIR gets a file link. The new link goes in directly behind the
// target: after links L1 and L2, the chain reads real, L2, L1, 0.
std::uint32_t AdfWriter::add_hard_link(std::uint32_t parent, const std::string& name,
                                       std::uint32_t real) {
    const bool dir = static_cast<std::int32_t>(get(real, at::SEC_TYPE)) == ST_USERDIR;
    const std::uint32_t b = add_header(parent, name, dir ? ST_LINKDIR : ST_LINKFILE);
    constexpr std::size_t next_link = 118;
    set(b, at::REAL_ENTRY, real);
    set(b, next_link, get(real, next_link));
    set(real, next_link, b);
    return b;
}

std::uint32_t AdfWriter::add_soft_link(std::uint32_t parent, const std::string& name,
                                       const std::string& path) {
    const std::uint32_t b = add_header(parent, name, ST_SOFTLINK);
    // Stops one byte short of MAX_SOFTLINK, so a zero from the untouched block always follows the
    // path.
    for (std::size_t i = 0; i < path.size() && i < MAX_SOFTLINK - 1; ++i)
        set_byte(b, SOFTLINK_OFFSET + i, static_cast<std::uint8_t>(path[i]));
    return b;
}

void AdfWriter::set_protect(std::uint32_t header, std::uint32_t bits) {
    set(header, at::PROTECT, bits);
}

// A shorter comment set over a longer one leaves the old tail in place; only the length byte tells
// where the new one ends.
void AdfWriter::set_comment(std::uint32_t header, const std::string& comment) {
    set_byte(header, at::COMMENT_BYTE, static_cast<std::uint8_t>(comment.size()));
    for (std::size_t i = 0; i < comment.size() && i < MAX_COMMENT; ++i)
        set_byte(header, at::COMMENT_BYTE + 1 + i, static_cast<std::uint8_t>(comment[i]));
}

// Takes the header first, then all extension blocks, then the data blocks, and only then fills
// tables and contents. An empty file gets a header alone, with its first-data field left at 0.
std::uint32_t AdfWriter::add_file(std::uint32_t parent, const std::string& name,
                                  const Bytes& data) {
    const std::uint32_t h = add_header(parent, name, ST_FILE);
    set(h, at::BYTE_SIZE, static_cast<std::uint32_t>(data.size()));
    const std::size_t per = ffs() ? BLOCK_SIZE : OFS_DATA_SIZE;
    // Rounds up: 1000 bytes in 512-byte FFS blocks need (1000 + 511) / 512 = 2.
    const std::size_t count = (data.size() + per - 1) / per;

    std::vector<std::uint32_t> tables{h};
    // The header's own table covers the first TABLE_SIZE blocks, so a file of exactly that many
    // needs no extension block and one more block needs one.
    for (std::size_t listed = TABLE_SIZE; listed < count; listed += TABLE_SIZE) {
        const std::uint32_t e = allocate();
        set(tables.back(), at::EXTENSION, e);
        set(e, at::TYPE, T_LIST);
        set(e, at::HEADER_KEY, e);
        set(e, at::PARENT, h);
        set(e, at::SEC_TYPE, static_cast<std::uint32_t>(ST_FILE));
        summed_.push_back(e);
        tables.push_back(e);
        extensions_[h].push_back(e);
    }
    // This lookup creates the entry even for an empty file, so data_blocks() finds an empty list
    // for it.
    auto& blocks = data_[h];
    for (std::size_t k = 0; k < count; ++k) blocks.push_back(allocate());
    if (count > 0) set(h, at::NEXT_DATA, blocks[0]);  // first_data

    for (std::size_t k = 0; k < count; ++k) {
        // Tables fill from their end: block 0 goes to entry TABLE_SIZE - 1, block 1 to the one
        // before it, and block TABLE_SIZE starts again at the end of the next table. HIGH_SEQ
        // counts the entries used in each.
        const std::uint32_t table = tables[k / TABLE_SIZE];
        set(table, at::HIGH_SEQ, get(table, at::HIGH_SEQ) + 1);
        set(table, at::TABLE + TABLE_SIZE - 1 - k % TABLE_SIZE, blocks[k]);

        const std::size_t length = std::min(per, data.size() - k * per);
        std::size_t offset = blocks[k] * BLOCK_SIZE;
        // OFS blocks carry a header with a sequence number from 1 and a checksum. FFS blocks are
        // pure file data, so they must stay out of summed_, or image() would write a checksum into
        // the contents.
        if (!ffs()) {
            set(blocks[k], at::TYPE, T_DATA);
            set(blocks[k], at::HEADER_KEY, h);
            set(blocks[k], at::HIGH_SEQ, static_cast<std::uint32_t>(k + 1));
            set(blocks[k], at::DATA_SIZE, static_cast<std::uint32_t>(length));
            set(blocks[k], at::NEXT_DATA, k + 1 < count ? blocks[k + 1] : 0);
            summed_.push_back(blocks[k]);
            offset += OFS_DATA_OFFSET;
        }
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(k * per), length,
                    bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return h;
}

// Throws std::out_of_range for a block that add_file() did not return.
const std::vector<std::uint32_t>& AdfWriter::data_blocks(std::uint32_t file) const {
    return data_.at(file);
}

// Only files with extension blocks have an entry, so any other number yields the shared empty
// list, which is static so that the reference stays valid.
const std::vector<std::uint32_t>& AdfWriter::extension_blocks(std::uint32_t file) const {
    static const std::vector<std::uint32_t> none;
    const auto it = extensions_.find(file);
    return it == extensions_.end() ? none : it->second;
}

std::uint32_t AdfWriter::get(std::uint32_t block, std::size_t index) const {
    return get32(bytes_, block * BLOCK_SIZE + index * 4);
}

// The index counts 32-bit longs, unlike the byte offset of set_byte(): index 1 covers bytes 4 to 7
// of the block.
void AdfWriter::set(std::uint32_t block, std::size_t index, std::uint32_t value) {
    put32(bytes_, block * BLOCK_SIZE + index * 4, value);
}

void AdfWriter::set_byte(std::uint32_t block, std::size_t offset, std::uint8_t value) {
    bytes_[block * BLOCK_SIZE + offset] = value;
}

// Works on a copy, so the writer can be changed further and asked for another image.
Bytes AdfWriter::image() const {
    Bytes out = bytes_;
    const auto sum_without = [&](std::uint32_t block, std::size_t skip, std::size_t longs) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < longs; ++i)
            if (i != skip) sum += get32(out, block * BLOCK_SIZE + i * 4);
        return sum;
    };
    const std::uint32_t bitmap = bitmap_block(root());
    // A set bit means a free block, and bit 0 of the map stands for block 2. The map's longs are
    // big-endian, hence the 3 minus the byte number: block 12 is bit 10, which lands in byte 4 + 3
    // - 1 = 6 with mask 0x04.
    for (std::uint32_t b = 2; b < blocks_; ++b) {
        const bool used = b < next_free_ || b == root() || b == bitmap;
        // One bitmap block maps 127 * 32 blocks; larger test disks go without.
        if (!used && (b - 2) / 32 < BLOCK_SIZE / 4 - 1)
            out[bitmap * BLOCK_SIZE + 4 + (b - 2) / 32 * 4 + 3 - (b - 2) % 32 / 8] |=
                static_cast<std::uint8_t>(1u << ((b - 2) % 8));
    }
    // Must follow the loop above, as it sums the finished bits. The checksum is the negated sum of
    // the other longs, so that the whole block adds up to zero.
    put32(out, bitmap * BLOCK_SIZE, 0u - sum_without(bitmap, 0, BLOCK_SIZE / 4));
    for (const std::uint32_t b : summed_)
        put32(out, b * BLOCK_SIZE + at::CHECKSUM * 4,
              0u - sum_without(b, at::CHECKSUM, BLOCK_SIZE / 4));
    // Runs after the right sums are in place, or they would overwrite the damage. A block listed
    // twice ends up off by two.
    for (const std::uint32_t b : broken_)
        put32(out, b * BLOCK_SIZE + at::CHECKSUM * 4,
              get32(out, b * BLOCK_SIZE + at::CHECKSUM * 4) + 1);

    std::uint32_t boot = 0;  // added with the carry folded back in, then inverted
    for (std::size_t i = 0; i < 256; ++i) {
        if (i == 1) continue;
        const std::uint32_t v = get32(out, i * 4);
        boot += v;
        // A sum smaller than the value just added has wrapped: 0xFFFFFFFF + 2 gives 1, and the
        // carry makes it 2.
        if (boot < v) ++boot;
    }
    put32(out, 4, ~boot);
    return out;
}

}  // namespace readdisk::test
