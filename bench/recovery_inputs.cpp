// The recovery walk (-r) on the slowest inputs that can be crafted, and its
// cost on clean archives. The crafted inputs are 5 MB of tiny tracks that
// each claim 32,000 bytes (every track number again and again, with and
// without carried state, for each window mode), of "TR" and of "DMS!"
// fill; each must be read at 5 MB/s of input or more. The clean archives
// of the bench folder are unpacked with and without the flag in
// interleaved rounds, and the ratio of the medians printed.
//
//   recovery_inputs [bench dir]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "vrax/vrax.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Stores v high byte first and drops anything above 16 bits; b must already reach past at + 1,
// since nothing here grows it.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

Bytes archive_header() {
    Bytes h(56, 0);
    std::memcpy(h.data(), "DMS!", 4);
    put16(h, 18, 79);
    // The checksum covers the 50 bytes from 4 to 53 and lands right behind them, so fields in that
    // range must be set before this line.
    put16(h, 54, vrax::crc16(h.data() + 4, 50));
    return h;
}

// Builds one 26-byte track, a 20-byte header and 6 packed bytes. The packed bytes are the same for
// every mode; only the header differs.
Bytes tiny_track(int number, unsigned Cmode, unsigned Cflag) {
    Bytes t(20 + 6, 0);
    const unsigned char packed[6] = {0x5A, 0xC3, 0x17, 0x88, 0x2E, 0xF1};
    std::memcpy(t.data() + 20, packed, 6);
    t[0] = 'T', t[1] = 'R';
    put16(t, 2, static_cast<unsigned>(number));
    put16(t, 6, 6);
    put16(t, 8, 32000);
    put16(t, 10, 11264);
    // Modes 5 and up get bit 0x02 on top of the caller's flags: with Cflag 1, mode 5 stores 0x03
    // and mode 4 stores 0x01.
    t[12] = static_cast<unsigned char>(Cflag | (Cmode >= 5 ? 0x02 : 0));
    t[13] = static_cast<unsigned char>(Cmode);
    put16(t, 16, vrax::crc16(packed, 6));
    // Must come last: it covers bytes 0 to 17, which include the data checksum just written at 16.
    put16(t, 18, vrax::crc16(t.data(), 18));
    return t;
}

constexpr std::size_t CRAFTED_SIZE = 5'000'000;

Bytes tiny_tracks(unsigned Cmode, unsigned Cflag) {
    Bytes a = archive_header();
    // Only whole tracks are added, so the size ends a little over the limit: 56 + 192,306 x 26 =
    // 5,000,012 bytes.
    for (int n = 0; a.size() < CRAFTED_SIZE; n = (n + 1) % 80) {
        const Bytes t = tiny_track(n, Cmode, Cflag);
        a.insert(a.end(), t.begin(), t.end());
    }
    return a;
}

// magic needs at least four characters, and pattern must not be empty or the loop would never end.
Bytes fill(const char* magic, const char* pattern) {
    Bytes a(magic, magic + 4);
    while (a.size() < CRAFTED_SIZE) a.insert(a.end(), pattern, pattern + std::strlen(pattern));
    return a;
}

// The clock covers the library call and, when unpacking, freeing the image, but not making or
// freeing the session. Result codes are not looked at, so a run that ends in an error is timed
// like any other.
double seconds_of(const Bytes& archive, unsigned flags, bool unpack) {
    vrax_session* session = vrax_session_new();
    vrax_options options{};
    options.struct_size = sizeof options;
    options.flags = flags;
    const auto start = std::chrono::steady_clock::now();
    if (unpack) {
        unsigned char* image = nullptr;
        std::size_t size = 0;
        vrax_unpack(session, archive.data(), archive.size(), &options, &image, &size);
        vrax_free(image);
    } else {
        vrax_test(session, archive.data(), archive.size(), &options);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vrax_session_free(session);
    return s;
}

Bytes read_file(const std::filesystem::path& path) {
    Bytes d;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that EOF stays distinct from a 0xFF byte.
        int c;
        while ((c = std::fgetc(f)) != EOF) d.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    struct Crafted {
        const char* name;
        Bytes archive;
    };
    const Crafted crafted[] = {
        {"QUICK tiny tracks", tiny_tracks(2, 0)},          {"QUICK, state carried", tiny_tracks(2, 1)},
        {"MEDIUM tiny tracks", tiny_tracks(3, 0)},         {"MEDIUM, state carried", tiny_tracks(3, 1)},
        {"DEEP tiny tracks", tiny_tracks(4, 0)},           {"DEEP, state carried", tiny_tracks(4, 1)},
        {"HEAVY1 tiny tracks", tiny_tracks(5, 0)},         {"HEAVY1, state carried", tiny_tracks(5, 1)},
        {"\"TR\" fill", fill("DMS!", "TR")},               {"\"DMS!\" fill, no header", fill("XMS!", "DMS!")},
    };
    bool slow = false;
    std::printf("%-28s %10s %10s\n", "crafted input (5 MB)", "seconds", "MB/s");
    for (const Crafted& c : crafted) {
        // The slower call counts, so an input must keep the rate both unpacked and tested: 1.25 s
        // for 5 MB gives 4.0 MB/s, a miss.
        const double s = std::max(seconds_of(c.archive, VRAX_RECOVER, true), seconds_of(c.archive, VRAX_RECOVER, false));
        const double rate = static_cast<double>(c.archive.size()) / 1e6 / s;
        slow |= rate < 5.0;
        std::printf("%-28s %10.3f %10.1f%s\n", c.name, s, rate, rate < 5.0 ? "  below 5 MB/s" : "");
    }

    const std::filesystem::path dir = argc > 1 ? argv[1] : VRAX_DEFAULT_BENCH_DIR;
    std::vector<Bytes> clean;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".dms") clean.push_back(read_file(e.path()));
    // Without clean archives the status still reports the crafted inputs.
    if (clean.empty()) {
        std::printf("no archives in %s: no clean-archive ratio\n", dir.c_str());
        return slow ? 1 : 0;
    }
    std::vector<double> plain, recover;
    for (int round = 0; round < 9; ++round) {
        double p = 0, r = 0;
        for (const Bytes& a : clean) {
            // Both runs of an archive follow each other directly, so a drift in machine speed
            // weighs on both sums alike.
            p += seconds_of(a, 0, true);
            r += seconds_of(a, VRAX_RECOVER, true);
        }
        plain.push_back(p);
        recover.push_back(r);
    }
    // Sorting puts the median of the 9 rounds at index 4; another round count needs another index.
    std::sort(plain.begin(), plain.end());
    std::sort(recover.begin(), recover.end());
    std::printf("clean archives (%zu): -r u / u = %.3f (medians of 9 rounds, %.1f ms / %.1f ms)\n", clean.size(),
                recover[4] / plain[4], recover[4] * 1e3, plain[4] * 1e3);
    return slow ? 1 : 0;
}
