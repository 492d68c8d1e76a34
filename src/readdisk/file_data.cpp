/*
 * Reads one file's contents in two passes. The first follows the header and its extension blocks
 * and collects the data block numbers in order; the second checks each data block and copies it to
 * its place. Both report trouble through the `fault` lambda, which decides whether reading stops
 * or goes on. A block is claimed before its contents are looked at, so `claims` has to be the one
 * shared by the files being read.
 */
#include "readdisk/file_data.h"

#include <algorithm>

namespace readdisk {
namespace {

using std::to_string;

// Empty when the extension block `number` is one of this file's, else why not.
std::string extension_fault(const Block& ext, std::uint32_t number) {
    // The type is tested before the checksum, so a block of another kind is named as such.
    // HEADER_KEY must hold the block's own number.
    const std::string where = "extension block " + to_string(number);
    if (ext.s32(at::TYPE) != T_LIST || ext.s32(at::SEC_TYPE) != ST_FILE)
        return where + " is not a file extension block (type " + to_string(ext.s32(at::TYPE)) +
               ")";
    if (!ext.checksum_ok()) return where + " has a bad checksum";
    if (ext.u32(at::HEADER_KEY) != number) return where + " carries the wrong block number";
    return {};
}

// Empty when the OFS data block is the `sequence`th of `header` and holds
// `expected` bytes.
std::string ofs_data_fault(const Block& data, std::uint32_t number, std::uint32_t header,
                           std::size_t sequence, std::size_t expected) {
    const std::string where = "data block " + to_string(sequence);
    if (data.s32(at::TYPE) != T_DATA)
        return where + " (block " + to_string(number) + ") is not a data block";
    if (!data.checksum_ok()) return where + " has a bad checksum";
    // Here HEADER_KEY names the file's header block, and HIGH_SEQ the place in the file, counted
    // from 1.
    if (data.u32(at::HEADER_KEY) != header || data.u32(at::HIGH_SEQ) != sequence)
        return where + " belongs to another file or place";
    if (data.u32(at::DATA_SIZE) != expected)
        return where + " holds " + to_string(data.u32(at::DATA_SIZE)) +
               " bytes where the file size needs " + to_string(expected);
    return {};
}

}  // namespace

FileData read_file(const Image& image, std::uint32_t header, BlockClaims& claims,
                   const DamagedBlocks& damaged, bool keep) {
    FileData f;
    // Keeps the first message only, so later faults under `keep` do not hide the cause.
    const auto fault = [&](std::string why) {
        if (f.damage.empty()) f.damage = std::move(why);
        return !keep;  // true: stop here
    };
    const std::uint64_t size = image.block(header).u32(at::BYTE_SIZE);
    const std::uint64_t per_block = image.ffs() ? BLOCK_SIZE : OFS_DATA_SIZE;
    // Bounds the size before any memory is taken for it: 1760 OFS blocks allow 1760 * 488 = 858880
    // bytes. This ends the read even with `keep`, so the lambda's answer is ignored.
    if (size > std::uint64_t{image.blocks()} * per_block) {
        fault("size " + to_string(size) + " is larger than the disk");
        f.unreadable = true;
        return f;
    }
    // Rounds up: 1000 bytes need 3 OFS blocks of 488 or 2 FFS blocks of 512, and an empty file
    // needs none.
    const std::uint64_t needed = (size + per_block - 1) / per_block;
    f.blocks = static_cast<std::uint32_t>(needed);

    std::vector<std::uint32_t> list;
    // The header block comes first, since its table has the same layout as that of an extension
    // block.
    for (std::uint32_t number = header;;) {
        const Block table = image.block(number);
        std::uint32_t count = table.u32(at::HIGH_SEQ);
        if (count > TABLE_SIZE) {
            if (fault("block " + to_string(number) + " lists " + to_string(count) +
                      " data blocks, at most 72 fit"))
                return f;
            // table(i) is valid only for i below 72, so with `keep` the count is cut to that.
            count = TABLE_SIZE;
        }
        bool overfull = false;
        for (std::uint32_t i = 0; i < count && !overfull; ++i) {
            // Tested before adding, so the list never outgrows `needed`. For 100 blocks the header
            // gives 72 and the extension 28; a 29th there is a fault.
            if (list.size() == needed) {
                if (fault("more data blocks are listed than the size needs (" +
                          to_string(needed) + ")"))
                    return f;
                overfull = true;
            } else {
                list.push_back(table.table(i));
            }
        }
        if (overfull) break;
        number = table.u32(at::EXTENSION);
        if (number == 0) break;
        // The first objection wins, and the block is read only if the claim and the damaged list
        // raised none.
        std::string why = claims.claim(number);
        if (why.empty() && damaged.contains(number))
            why = "extension block " + to_string(number) + " is marked damaged";
        if (why.empty()) why = extension_fault(image.block(number), number);
        if (!why.empty()) {
            if (fault("extension chain: " + why)) return f;
            // With `keep`, the numbers collected so far are still used.
            break;
        }
    }
    if (list.size() < needed &&
        fault("the size needs " + to_string(needed) + " data blocks but the block list ends after " +
              to_string(list.size())))
        return f;

    // Starts as zeros, so a block skipped below leaves a gap of zeros of its own length.
    f.bytes.assign(size, 0);
    for (std::size_t k = 0; k < needed; ++k) {
        if (k >= list.size()) {
            ++f.lost_blocks;
            continue;
        }
        // Only the last block can be short: 1000 bytes under FFS give 512, then 488.
        const std::size_t expected = std::min<std::uint64_t>(per_block, size - k * per_block);
        std::string why = claims.claim(list[k]);
        if (!why.empty()) why = "data block " + to_string(k + 1) + ": " + why;
        if (why.empty() && damaged.contains(list[k]))
            why = "data block " + to_string(k + 1) + " (block " + to_string(list[k]) +
                  ") is marked damaged";
        const std::uint8_t* start = nullptr;
        if (why.empty()) {
            const Block data = image.block(list[k]);
            start = data.bytes();
            // FFS blocks are all data, with no header or checksum to test; OFS data starts after
            // 24 bytes.
            if (!image.ffs()) {
                why = ofs_data_fault(data, list[k], header, k + 1, expected);
                start += OFS_DATA_OFFSET;
            }
        }
        if (!why.empty()) {
            ++f.lost_blocks;
            if (fault(std::move(why))) return f;
            continue;
        }
        // The place follows from k, so lost blocks do not shift later ones.
        std::copy_n(start, expected, f.bytes.begin() + static_cast<std::ptrdiff_t>(k * per_block));
    }
    return f;
}

}  // namespace readdisk
