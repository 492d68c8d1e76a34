// Cuts archives into fuzz_decode_track inputs, one file per track (a seed
// of one track; the fuzzer joins them into runs of several):
//   make_track_seeds OUT_DIR ARCHIVE...
// The first track of each archive asks for a reset; encrypted archives are
// skipped, their data would only be noise to the decoders.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::vector<std::uint8_t> read_file(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_track_seeds OUT_DIR ARCHIVE...\n");
        return 2;
    }
    const std::string out = argv[1];
    int written = 0;
    auto save = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr) {
            std::perror(name.c_str());
            std::exit(1);
        }
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ++written;
    };
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::uint8_t> a = read_file(argv[i]);
        if (a.size() < 56 || a[0] != 'D' || a[1] != 'M' || a[2] != 'S' || a[3] != '!') continue;
        if ((be16(&a[10]) & 0x0002) != 0) continue;
        std::string base = argv[i];
        base = out + "/" + base.substr(base.find_last_of('/') + 1);
        // Each track alone, and the first few in a row (their state carries).
        std::vector<std::uint8_t> run;
        std::size_t at = 56;
        for (int track = 0; a.size() - at >= 20 && a[at] == 'T' && a[at + 1] == 'R'; ++track) {
            const std::uint8_t* h = &a[at];
            const std::uint16_t plength = be16(h + 6);
            if (a.size() - at - 20 < plength) break;
            std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>((h[13] & 0x07) | (track == 0 ? 0x80 : 0)),
                                              h[12], h[8], h[9], h[10], h[11], h[6], h[7]};
            seed.insert(seed.end(), h + 20, h + 20 + plength);
            save(base + "." + std::to_string(track), seed);
            if (track < 4 && run.size() + seed.size() <= 48000) run.insert(run.end(), seed.begin(), seed.end());
            at += 20 + plength;
        }
        if (!run.empty()) save(base + ".run", run);
    }
    std::printf("%d track seeds\n", written);
    return 0;
}
