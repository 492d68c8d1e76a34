#include "readdisk/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "readdisk/error.h"

namespace readdisk {

std::uint32_t Block::u32(std::size_t index) const {
    const std::uint8_t* q = p_ + index * 4;
    return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
}

bool Block::checksum_ok() const {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < BLOCK_SIZE / 4; ++i) sum += u32(i);
    return sum == 0;
}

std::string Block::name() const {
    const std::size_t length = name_length() < MAX_NAME ? name_length() : MAX_NAME;
    return std::string(reinterpret_cast<const char*>(p_ + at::NAME_BYTE + 1), length);
}

std::timespec Block::date() const {
    constexpr std::int64_t days_1970_to_1978 = 2922;
    const std::int64_t seconds = (std::int64_t{u32(at::DAYS)} + days_1970_to_1978) * 86400 +
                                 std::int64_t{u32(at::MINS)} * 60 + u32(at::TICKS) / 50;
    std::timespec t{};
    t.tv_sec = static_cast<std::time_t>(seconds);
    t.tv_nsec = static_cast<long>(u32(at::TICKS) % 50) * 20'000'000;
    return t;
}

Image::Image(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    const std::size_t size = bytes_.size();
    if (size % BLOCK_SIZE != 0)
        throw DiskError("image size " + std::to_string(size) + " is not a multiple of 512");
    if (size < 4 * BLOCK_SIZE)
        throw DiskError("image size " + std::to_string(size) + " is too small for a disk");
    if (size > MAX_IMAGE_SIZE)
        throw DiskError("image size " + std::to_string(size) + " is too large");
    blocks_ = static_cast<std::uint32_t>(size / BLOCK_SIZE);
    if (std::memcmp(bytes_.data(), "DOS", 3) != 0)
        throw DiskError("not an AmigaDOS disk: no DOS signature in the boot block");
    dos_type_ = bytes_[3];
    if (dos_type_ > 5) throw DiskError("unsupported file system DOS\\" + std::to_string(dos_type_));

    const Block r = block(root());
    const std::string where = "root block " + std::to_string(root());
    if (r.s32(at::TYPE) != T_HEADER)
        throw DiskError(where + " has type " + std::to_string(r.s32(at::TYPE)) + ", not 2");
    if (r.s32(at::SEC_TYPE) != ST_ROOT)
        throw DiskError(where + " has secondary type " + std::to_string(r.s32(at::SEC_TYPE)) +
                        ", not 1");
    if (!r.checksum_ok()) throw DiskError(where + " has a bad checksum");
}

std::vector<std::uint8_t> load_image(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DiskError("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw DiskError("cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_IMAGE_SIZE) {
            ::close(fd);
            throw DiskError(path + " is too large for a disk image");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace readdisk
