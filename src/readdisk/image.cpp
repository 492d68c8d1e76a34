/*
 * Decodes the blocks of a disk image and checks that the image can be used. Image owns the bytes,
 * while a Block only points into them, so a Block must not outlive its Image. The Image
 * constructor checks size, then signature, then root, and each step relies on the one before it.
 */
#include "readdisk/image.h"

#include <cstring>

#include "readdisk/error.h"

namespace readdisk {
namespace {

// The first byte is the length, cut to `most` so that the read stays in its field: a stored 200
// with a limit of 30 yields 30 bytes.
std::string bcpl_string(const std::uint8_t* at, std::size_t most) {
    const std::size_t length = at[0] < most ? at[0] : most;
    return std::string(reinterpret_cast<const char*>(at + 1), length);
}

// Empty when `number` holds a root block, else what is wrong with it.
std::string root_fault(const Image& image, std::uint32_t number) {
    // `number` must be below blocks(), and the image's bytes must already be in place.
    const Block r = image.block(number);
    const std::string where = "root block " + std::to_string(number);
    if (r.s32(at::TYPE) != T_HEADER)
        return where + " has type " + std::to_string(r.s32(at::TYPE)) + ", not 2";
    if (r.s32(at::SEC_TYPE) != ST_ROOT)
        return where + " has secondary type " + std::to_string(r.s32(at::SEC_TYPE)) + ", not 1";
    if (!r.checksum_ok()) return where + " has a bad checksum";
    return {};
}

}  // namespace

std::uint32_t Block::u32(std::size_t index) const {
    const std::uint8_t* q = p_ + index * 4;
    // Most significant byte first: 00 00 03 70 is 880. The widening comes before the shift, as a
    // byte from 0x80 up would overflow a signed int.
    return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
}

bool Block::checksum_ok() const {
    std::uint32_t sum = 0;
    // The sum wraps at 32 bits and includes the checksum long: if the others add up to 5, it must
    // be 0xFFFFFFFB.
    for (std::size_t i = 0; i < BLOCK_SIZE / 4; ++i) sum += u32(i);
    return sum == 0;
}

std::string Block::name() const { return bcpl_string(p_ + at::NAME_BYTE, MAX_NAME); }

std::string Block::comment() const { return bcpl_string(p_ + at::COMMENT_BYTE, MAX_COMMENT); }

std::string Block::softlink_path() const {
    const auto* start = reinterpret_cast<const char*>(p_ + SOFTLINK_OFFSET);
    // Without a NUL the path ends after MAX_SOFTLINK (288) bytes, still inside the block.
    std::size_t length = 0;
    while (length < MAX_SOFTLINK && start[length] != '\0') ++length;
    return std::string(start, length);
}

std::timespec Block::date() const {
    // Eight years of 365 days plus the leap days of 1972 and 1976.
    constexpr std::int64_t days_1970_to_1978 = 2922;
    const std::int64_t seconds = (std::int64_t{u32(at::DAYS)} + days_1970_to_1978) * 86400 +
                                 std::int64_t{u32(at::MINS)} * 60 + u32(at::TICKS) / 50;
    std::timespec t{};
    t.tv_sec = static_cast<std::time_t>(seconds);
    // 21 ticks are 420,000,000 ns; the remainder is at most 49, which keeps this below one second.
    t.tv_nsec = static_cast<long>(u32(at::TICKS) % 50) * 20'000'000;
    return t;
}

Image::Image(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    const std::size_t size = bytes_.size();
    if (size % BLOCK_SIZE != 0)
        throw DiskError("image size " + std::to_string(size) + " is not a multiple of 512");
    // Four blocks guarantee that the signature bytes and the middle block read below exist.
    if (size < 4 * BLOCK_SIZE)
        throw DiskError("image size " + std::to_string(size) + " is too small for a disk");
    if (size > MAX_IMAGE_SIZE)
        throw DiskError("image size " + std::to_string(size) + " is too large");
    blocks_ = static_cast<std::uint32_t>(size / BLOCK_SIZE);
    if (std::memcmp(bytes_.data(), "DOS", 3) != 0)
        throw DiskError("not an AmigaDOS disk: no DOS signature in the boot block");
    dos_type_ = bytes_[3];
    if (dos_type_ == 6 || dos_type_ == 7)
        throw DiskError("unsupported file system DOS\\" + std::to_string(dos_type_) +
                        " (long file names)");
    if (dos_type_ > 7) throw DiskError("unsupported file system DOS\\" + std::to_string(dos_type_));

    const std::string fault = root_fault(*this, blocks_ / 2);
    root_ = blocks_ / 2;
    if (fault.empty()) return;
    // A dump of 82 cylinders with 22 blocks each has 1804 blocks and its middle at 902, while the
    // root is still at 880. The bounds test must precede root_fault, which reads the block.
    for (const std::uint32_t floppy_root : {880u, 1760u})
        if (floppy_root < blocks_ && floppy_root != blocks_ / 2 &&
            root_fault(*this, floppy_root).empty()) {
            root_ = floppy_root;
            return;
        }
    // Reports the fault of the middle block, not those of the fallback places.
    throw DiskError(fault);
}

}  // namespace readdisk
