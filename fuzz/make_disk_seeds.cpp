// Small floppy images for fuzz_readdisk: one per file system variant, files
// with extension blocks, links, comments and protection bits, damaged blocks,
// and gzip-compressed ones: a small disk, long chains of hard links that
// point at hard links (to a file and to a directory), and a tree nested as
// deep as readdisk goes with links at the bottom:
//   make_disk_seeds OUT_DIR

#include <zlib.h>

#include <cstdio>
#include <string>

#include "adf_writer.h"
#include "readdisk/image.h"

using readdisk::test::AdfWriter;
using readdisk::test::Bytes;

namespace {

Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

bool save(const std::string& name, const Bytes& image) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && ok;
}

Bytes gzip_of(const Bytes& image) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    Bytes out(deflateBound(&z, image.size()));
    z.next_in = const_cast<Bytef*>(image.data());
    z.avail_in = static_cast<uInt>(image.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(ok ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

// Links of every kind, comments and protection bits, names that clash.
AdfWriter linked(int dos_type) {
    AdfWriter d(dos_type, 64);
    const auto docs = d.add_dir(d.root(), "Docs");
    d.set_comment(docs, "a comment");
    const auto file = d.add_file(docs, "file", filled(600, 4));
    d.set_protect(file, 0x45);
    d.add_hard_link(d.root(), "hard", file);
    d.add_hard_link(d.root(), "dirlink", docs);
    d.add_soft_link(d.root(), "soft", "Test:Docs/file");
    d.add_soft_link(docs, "up", "/hard");
    d.add_file(d.root(), "FILE", filled(10, 5));
    d.add_file(d.root(), "a/b", filled(10, 6));
    d.add_file(d.root(), "a_b", filled(10, 7));
    return d;
}

// `count` hard links, each to the one before: half from a file, half from a
// directory.
AdfWriter chained(std::uint32_t count) {
    AdfWriter d(1, count + 100);
    std::uint32_t file = d.add_file(d.root(), "file", filled(100, 11));
    std::uint32_t dir = d.add_dir(d.root(), "Dir");
    for (std::uint32_t i = 0; i < count / 2; ++i) {
        const std::string n = std::to_string(i);
        file = d.add_hard_link(d.root(), std::string("l").append(n), file);
        dir = d.add_hard_link(d.root(), std::string("d").append(n), dir);
        d.set(dir, readdisk::at::SEC_TYPE, static_cast<std::uint32_t>(readdisk::ST_LINKDIR));
    }
    return d;
}

// Directories 200 deep, a file at the bottom and links to it from there.
AdfWriter deep() {
    AdfWriter d(3, 600);
    std::uint32_t dir = d.root();
    for (int i = 0; i < 200; ++i) dir = d.add_dir(dir, "directory-name-of-30-letters-" + std::to_string(i % 10));
    const auto file = d.add_file(dir, "file", filled(50, 12));
    for (int i = 0; i < 20; ++i) d.add_hard_link(dir, std::string("h").append(std::to_string(i)), file);
    d.add_soft_link(dir, "soft", "file");
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disk_seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    int written = 0, wanted = 0;
    const auto put = [&](const std::string& name, const Bytes& image) {
        ++wanted;
        written += !image.empty() && save(out + "/" + name, image);
    };
    for (int dos_type = 0; dos_type <= 5; ++dos_type) {
        AdfWriter small(dos_type, 64);
        const auto docs = small.add_dir(small.root(), "Docs");
        small.add_file(small.root(), "readme.txt", filled(700, 1));
        small.add_file(docs, "empty", {});
        small.add_file(docs, "notes", filled(1500, 2));
        small.add_link(docs, "link", 3);
        put("small" + std::to_string(dos_type) + ".adf", small.image());
    }
    // A file of more than 72 data blocks needs an extension block.
    for (int dos_type = 0; dos_type <= 1; ++dos_type) {
        AdfWriter big(dos_type, 200);
        big.add_file(big.root(), "big", filled(80 * 488, 3));
        put("extension" + std::to_string(dos_type) + ".adf", big.image());
    }
    for (int dos_type = 0; dos_type <= 3; dos_type += 3)
        put("links" + std::to_string(dos_type) + ".adf", linked(dos_type).image());
    // Damage for the rescue paths: a data block of another type, a broken
    // header checksum, an extension chain that leaves the disk.
    {
        AdfWriter d(0, 200);
        const auto a = d.add_file(d.root(), "a", filled(2000, 8));
        const auto b = d.add_file(d.root(), "b", filled(300, 9));
        const auto c = d.add_file(d.root(), "c", filled(80 * 488, 10));
        d.set(d.data_blocks(a)[1], readdisk::at::TYPE, readdisk::T_LIST);
        d.break_checksum(b);
        d.set(d.extension_blocks(c)[0], readdisk::at::EXTENSION, 9999);
        put("damaged0.adf", d.image());
    }
    put("small1.adz", gzip_of(AdfWriter(1, 64).image()));
    put("chained.adz", gzip_of(chained(4000).image()));
    put("deep.adz", gzip_of(deep().image()));
    std::printf("%d disk seeds\n", written);
    return written == wanted ? 0 : 1;
}
