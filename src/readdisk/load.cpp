#include "readdisk/load.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "readdisk/error.h"
#include "readdisk/image.h"

namespace readdisk {
namespace {

// Inflates gzip members one after another into a buffer that never grows past
// MAX_IMAGE_SIZE, so that a small file cannot claim unbounded memory.
class Gunzip {
public:
    explicit Gunzip(const std::string& name) : name_(name) {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw DiskError("out of memory");
    }
    ~Gunzip() { inflateEnd(&z_); }
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;

    void feed(const std::uint8_t* data, std::size_t size) {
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
            if (out_.size() + made > MAX_IMAGE_SIZE)
                throw DiskError(name_ + " is too large for a disk image once decompressed");
            out_.insert(out_.end(), chunk, chunk + made);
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
    }

    std::vector<std::uint8_t> finish() {
        if (!member_ended_ && !done_)
            throw DiskError("cannot read " + name_ + ": the gzip data end early");
        return std::move(out_);
    }

private:
    std::string name_;
    z_stream z_{};
    std::vector<std::uint8_t> out_;
    bool member_ended_ = false, done_ = false;
};

}  // namespace

bool is_gzip(const std::uint8_t* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

std::vector<std::uint8_t> load_image(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DiskError("cannot open " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<Gunzip> gunzip;
    std::uint8_t chunk[65536];
    for (bool first = true;; first = false) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DiskError("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        const auto size = static_cast<std::size_t>(n);
        if (first && is_gzip(chunk, size)) gunzip = std::make_unique<Gunzip>(path);
        if (gunzip) {
            gunzip->feed(chunk, size);
            continue;
        }
        if (bytes.size() + size > MAX_IMAGE_SIZE)
            throw DiskError(path + " is too large for a disk image");
        bytes.insert(bytes.end(), chunk, chunk + size);
    }
    return gunzip ? gunzip->finish() : bytes;
}

std::vector<std::uint8_t> unpack_image(std::vector<std::uint8_t> bytes, const std::string& name) {
    if (!is_gzip(bytes.data(), bytes.size())) return bytes;
    Gunzip gunzip(name);
    gunzip.feed(bytes.data(), bytes.size());
    return gunzip.finish();
}

}  // namespace readdisk
