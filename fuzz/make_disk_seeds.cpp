// Small floppy images for fuzz_readdisk, one per file system variant:
//   make_disk_seeds OUT_DIR

#include <cstdio>
#include <string>

#include "adf_writer.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disk_seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    int written = 0;
    for (int dos_type = 0; dos_type <= 5; ++dos_type) {
        AdfWriter small(dos_type, 64);
        const auto docs = small.add_dir(small.root(), "Docs");
        small.add_file(small.root(), "readme.txt", filled(700, 1));
        small.add_file(docs, "empty", {});
        small.add_file(docs, "notes", filled(1500, 2));
        small.add_link(docs, "link", 3);
        written += save(out + "/small" + std::to_string(dos_type) + ".adf", small.image());
    }
    // A file of more than 72 data blocks needs an extension block.
    for (int dos_type = 0; dos_type <= 1; ++dos_type) {
        AdfWriter big(dos_type, 200);
        big.add_file(big.root(), "big", filled(80 * 488, 3));
        written += save(out + "/extension" + std::to_string(dos_type) + ".adf", big.image());
    }
    std::printf("%d disk seeds\n", written);
    return written == 8 ? 0 : 1;
}
