/*
 * Gathers what a volume says of itself into a VolumeInfo, then turns that record into text as a
 * separate step. The gathering reads the root block for the name and dates, follows its bitmap
 * pointers to count free blocks, and sums the boot block. A bitmap that cannot be used costs only
 * the used and free counts. The text step needs no image, but must look at bitmap_ok before it
 * shows those counts.
 */
#include "readdisk/info.h"

#include "readdisk/entry_text.h"
#include "readdisk/names.h"

namespace readdisk {
namespace {

// Longs of the root block beyond the header's.
constexpr std::size_t BM_FLAG = 78, BM_PAGES = 79, BM_PAGE_COUNT = 25, BM_EXT = 104,
                      DISK_DAYS = 118, CREATION_DAYS = 121;
constexpr std::size_t BOOT_SIZE = 1024;

// A header's date at `days` (days, minutes, ticks) as date_text() gives it.
std::string date_at(const Block& root, std::size_t days) {
    // date_text() takes a whole block, so the three longs are copied to where a header keeps its
    // date, in a block otherwise zero.
    std::uint8_t copy[BLOCK_SIZE] = {};
    for (std::size_t i = 0; i < 12; ++i)
        copy[at::DAYS * 4 + i] = root.bytes()[days * 4 + i];
    return date_text(Block(copy));
}

// Counts the free blocks the bitmap marks; false when a bitmap block is
// missing, damaged or the bitmap is flagged invalid.
bool count_free(const Image& image, const Block& root, std::uint32_t& free) {
    // Only all ones means valid. A later failure can leave a partial count in `free`, so callers
    // must go by the result.
    if (root.u32(BM_FLAG) != 0xFFFFFFFF) return false;
    // The two boot blocks have no bit: of 1760 blocks, 1758 are mapped.
    const std::uint32_t mapped = image.blocks() - 2;  // the bitmap starts at block 2
    std::vector<std::uint32_t> pages;
    for (std::size_t i = 0; i < BM_PAGE_COUNT; ++i) pages.push_back(root.u32(BM_PAGES + i));
    // Extension blocks: 127 more pages each, then the next extension.
    for (std::uint32_t ext = root.u32(BM_EXT), steps = 0; ext != 0 && steps < 64; ++steps) {
        // The limit of 64 steps ends a chain of extensions that loops.
        if (ext >= image.blocks()) return false;
        const Block e = image.block(ext);
        for (std::size_t i = 0; i < BLOCK_SIZE / 4 - 1; ++i) pages.push_back(e.u32(i));
        ext = e.u32(BLOCK_SIZE / 4 - 1);
    }
    // A page's first long is its checksum, which leaves 127 longs of 32 bits, or 4064 blocks.
    const std::uint32_t per_page = (BLOCK_SIZE / 4 - 1) * 32;
    free = 0;
    for (std::uint32_t first = 0, p = 0; first < mapped; first += per_page, ++p) {
        // Only the pages needed to cover the disk are looked at, so unused pointers may be 0.
        if (p >= pages.size() || pages[p] < 2 || pages[p] >= image.blocks()) return false;
        const Block page = image.block(pages[p]);
        if (!page.checksum_ok()) return false;
        // A set bit is a free block: on the first page, k = 37 is bit 5 of long 2 and stands for
        // block 39. Bits past the end of the disk are not counted.
        for (std::uint32_t k = 0; k < per_page && first + k < mapped; ++k)
            free += page.u32(1 + k / 32) >> (k % 32) & 1;
    }
    return true;
}

}  // namespace

VolumeInfo volume_info(const Image& image) {
    VolumeInfo v;
    const Block root = image.block(image.root());
    v.name = printable(utf8_of(root.name()));
    v.dos_type = image.dos_type();
    v.created = date_at(root, CREATION_DAYS);
    v.modified = date_at(root, DISK_DAYS);
    v.blocks = image.blocks();
    v.bitmap_ok = count_free(image, root, v.free);
    // Blocks without a bit, the boot blocks, count as used.
    if (v.bitmap_ok) v.used = v.blocks - v.free;
    // The boot block's sum: longs added with the carry folded back in.
    std::uint32_t sum = 0;
    bool code = false;
    for (std::size_t i = 0; i < BOOT_SIZE / 4; ++i) {
        const std::uint32_t l = image.block(i / 128).u32(i % 128);
        const std::uint32_t before = sum;
        sum += l;
        // A sum that shrank has wrapped: 0xFFFFFFFF + 2 gives 1, and the carry makes it 2.
        if (sum < before) ++sum;
        // Longs 0 to 2 are the disk type, the checksum and the root pointer, so code starts at
        // long 3.
        if (i >= 3 && l != 0) code = true;
    }
    // The stored checksum is the complement of the other longs' sum, so a right block adds up to
    // all ones.
    v.boot_checksum_ok = sum == 0xFFFFFFFF;
    v.bootable = code && v.boot_checksum_ok;
    return v;
}

std::vector<std::string> info_lines(const VolumeInfo& v, bool machine) {
    // The directory cache implies international names, so type 4 shows as OFS with both, though
    // bit 1 is clear.
    const bool ffs = (v.dos_type & 1) != 0, intl = (v.dos_type & 2) != 0,
               cache = (v.dos_type & 4) != 0;
    const auto n = [](std::uint32_t x) { return std::to_string(x); };
    if (machine)
        return {"name\t" + v.name,
                "dos_type\t" + std::to_string(v.dos_type),
                std::string("file_system\t") + (ffs ? "FFS" : "OFS"),
                std::string("international\t") + (intl || cache ? "1" : "0"),
                std::string("dircache\t") + (cache ? "1" : "0"),
                "created\t" + v.created,
                "modified\t" + v.modified,
                "blocks\t" + n(v.blocks),
                "used\t" + (v.bitmap_ok ? n(v.used) : "unknown"),
                "free\t" + (v.bitmap_ok ? n(v.free) : "unknown"),
                std::string("bootable\t") + (v.bootable ? "1" : "0"),
                std::string("boot_checksum\t") + (v.boot_checksum_ok ? "right" : "wrong")};
    std::string fs = ffs ? "FFS" : "OFS";
    if (intl || cache) fs += ", international";
    if (cache) fs += ", directory cache";
    return {"Volume name: " + v.name,
            "File system: DOS\\" + std::to_string(v.dos_type) + " (" + fs + ")",
            "Created: " + v.created,
            "Modified: " + v.modified,
            v.bitmap_ok ? "Blocks: " + n(v.blocks) + ", " + n(v.used) + " used, " + n(v.free) +
                              " free"
                        : "Blocks: " + n(v.blocks) + ", used and free unknown (no valid bitmap)",
            std::string("Boot block: ") + (v.bootable ? "bootable" : "not bootable") +
                ", checksum " + (v.boot_checksum_ok ? "right" : "wrong")};
}

}  // namespace readdisk
