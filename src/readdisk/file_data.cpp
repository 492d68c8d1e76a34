#include "readdisk/file_data.h"

#include <algorithm>

#include "readdisk/error.h"

namespace readdisk {
namespace {

using std::to_string;

std::vector<std::uint32_t> data_block_list(const Image& image, std::uint32_t header,
                                           std::uint64_t needed, BlockClaims& claims,
                                           const std::string& where) {
    std::vector<std::uint32_t> list;
    std::uint32_t number = header;
    for (;;) {
        const Block table = image.block(number);
        const std::uint32_t count = table.u32(at::HIGH_SEQ);
        if (count > TABLE_SIZE)
            throw DiskError(where + ": block " + to_string(number) + " lists " + to_string(count) +
                            " data blocks, at most 72 fit");
        for (std::uint32_t i = 0; i < count; ++i) {
            if (list.size() == needed)
                throw DiskError(where + ": more data blocks are listed than the size needs (" +
                                to_string(needed) + ")");
            list.push_back(table.table(i));
        }
        number = table.u32(at::EXTENSION);
        if (number == 0) break;
        claims.claim(number, where + ": extension chain");
        const Block ext = image.block(number);
        const std::string ext_where = where + ": extension block " + to_string(number);
        if (ext.s32(at::TYPE) != T_LIST || ext.s32(at::SEC_TYPE) != ST_FILE)
            throw DiskError(ext_where + " is not a file extension block (type " +
                            to_string(ext.s32(at::TYPE)) + ")");
        if (!ext.checksum_ok()) throw DiskError(ext_where + " has a bad checksum");
        if (ext.u32(at::HEADER_KEY) != number)
            throw DiskError(ext_where + " carries the wrong block number");
    }
    if (list.size() < needed)
        throw DiskError(where + ": the size needs " + to_string(needed) +
                        " data blocks but the block list ends after " + to_string(list.size()));
    return list;
}

}  // namespace

std::vector<std::uint8_t> read_file(const Image& image, std::uint32_t header, BlockClaims& claims,
                                    const std::string& shown_path) {
    const std::string where = "file " + shown_path;
    const std::uint64_t size = image.block(header).u32(at::BYTE_SIZE);
    const std::uint64_t per_block = image.ffs() ? BLOCK_SIZE : OFS_DATA_SIZE;
    if (size > std::uint64_t{image.blocks()} * per_block)
        throw DiskError(where + ": size " + to_string(size) + " is larger than the disk");
    const std::uint64_t needed = (size + per_block - 1) / per_block;
    const auto list = data_block_list(image, header, needed, claims, where);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::string block_where = where + ": data block " + to_string(k + 1);
        claims.claim(list[k], block_where);
        const Block data = image.block(list[k]);
        const std::size_t expected = std::min<std::uint64_t>(per_block, size - bytes.size());
        const std::uint8_t* start = data.bytes();
        if (!image.ffs()) {
            if (data.s32(at::TYPE) != T_DATA)
                throw DiskError(block_where + " (block " + to_string(list[k]) +
                                ") is not a data block");
            if (!data.checksum_ok()) throw DiskError(block_where + " has a bad checksum");
            if (data.u32(at::HEADER_KEY) != header || data.u32(at::HIGH_SEQ) != k + 1)
                throw DiskError(block_where + " belongs to another file or place");
            if (data.u32(at::DATA_SIZE) != expected)
                throw DiskError(block_where + " holds " + to_string(data.u32(at::DATA_SIZE)) +
                                " bytes where the file size needs " + to_string(expected));
            start += OFS_DATA_OFFSET;
        }
        bytes.insert(bytes.end(), start, start + expected);
    }
    return bytes;
}

}  // namespace readdisk
