#include "readdisk/load.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "readdisk/dms_input.h"
#include "readdisk/error.h"
#include "readdisk/image.h"

namespace readdisk {
namespace {

// Compressed input larger than this cannot be an image of MAX_IMAGE_SIZE
// (gzip adds well under 1% to data it cannot compress).
constexpr std::size_t MAX_INPUT_SIZE = MAX_IMAGE_SIZE + MAX_IMAGE_SIZE / 8;

// Inflates gzip members one after another. Run once to count the bytes
// (nothing kept) and once into a buffer of exactly that size, so that memory
// peaks at the image and the input, never at twice the image as a growing
// buffer would; a small file cannot claim more than MAX_IMAGE_SIZE.
class Gunzip {
public:
    Gunzip(const std::string& name, std::vector<std::uint8_t>* out) : name_(name), out_(out) {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw DiskError("out of memory");
    }
    ~Gunzip() { inflateEnd(&z_); }
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;

    // The size of the whole output.
    std::size_t run(const std::uint8_t* data, std::size_t size) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        // Goes on while input is left, or the last round filled the chunk
        // (more output may be waiting).
        for (bool full = false; (z_.avail_in > 0 || full) && !done_;) {
            if (member_ended_) {
                if (z_.avail_in == 0) break;
                // Another member follows, or the rest is not gzip data and is ignored.
                if (z_.next_in[0] != 0x1f) {
                    done_ = true;
                    break;
                }
                inflateReset(&z_);
                member_ended_ = false;
            }
            std::uint8_t chunk[65536];
            z_.next_out = chunk;
            z_.avail_out = sizeof chunk;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const std::size_t made = sizeof chunk - z_.avail_out;
            full = made == sizeof chunk;
            if (total_ + made > MAX_IMAGE_SIZE)
                throw DiskError(name_ + " is too large for a disk image once decompressed");
            total_ += made;
            if (out_ != nullptr) out_->insert(out_->end(), chunk, chunk + made);
            if (rc == Z_STREAM_END) {
                member_ended_ = true;
            } else if (rc == Z_MEM_ERROR) {
                throw DiskError("out of memory");
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                throw DiskError("cannot read " + name_ + ": the gzip data are damaged (" +
                                (z_.msg != nullptr ? z_.msg : "error " + std::to_string(rc)) +
                                ")");
            }
        }
        if (!member_ended_ && !done_)
            throw DiskError("cannot read " + name_ + ": the gzip data end early");
        return total_;
    }

private:
    std::string name_;
    std::vector<std::uint8_t>* out_;
    z_stream z_{};
    std::size_t total_ = 0;
    bool member_ended_ = false, done_ = false;
};

std::vector<std::uint8_t> gunzip(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::size_t size = Gunzip(name, nullptr).run(bytes.data(), bytes.size());
    std::vector<std::uint8_t> out;
    out.reserve(size);
    Gunzip(name, &out).run(bytes.data(), bytes.size());
    return out;
}

}  // namespace

bool is_gzip(const std::uint8_t* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

bool is_dms(const std::uint8_t* bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "DMS!", 4) == 0;
}

std::vector<std::uint8_t> read_input(const std::string& path) {
    const bool from_stdin = path == "-";
    const std::string name = from_stdin ? "the standard input" : path;
    const int fd = from_stdin ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DiskError("cannot open " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, !from_stdin};
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DiskError("cannot read " + name + ": " + std::strerror(errno));
        if (n == 0) break;
        const auto size = static_cast<std::size_t>(n);
        // Raw images are held to their limit; compressed input and archives
        // to what could still unpack to an image.
        const bool packed = is_gzip(bytes.empty() ? chunk : bytes.data(),
                                    bytes.empty() ? size : bytes.size()) ||
                            is_dms(bytes.empty() ? chunk : bytes.data(),
                                   bytes.empty() ? size : bytes.size());
        if (bytes.size() + size > (packed ? MAX_INPUT_SIZE : MAX_IMAGE_SIZE))
            throw DiskError(name + " is too large for a disk image");
        bytes.insert(bytes.end(), chunk, chunk + size);
    }
    return bytes;
}

LoadedImage prepare_image(std::vector<std::uint8_t> bytes, const std::string& name) {
    if (is_gzip(bytes.data(), bytes.size())) return LoadedImage{gunzip(bytes, name), {}, {}};
    if (is_dms(bytes.data(), bytes.size())) return unpack_dms(bytes, name);
    return LoadedImage{std::move(bytes), {}, {}};
}

std::vector<std::uint8_t> load_image(const std::string& path) {
    return prepare_image(read_input(path), path).bytes;
}

std::vector<std::uint8_t> unpack_image(std::vector<std::uint8_t> bytes, const std::string& name) {
    return prepare_image(std::move(bytes), name).bytes;
}

}  // namespace readdisk
