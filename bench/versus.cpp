// Unpacking speed of two builds of the shared library side by side, in one
// process: each archive through vrax_unpack (a fresh session per call, as a
// program that unpacks one disk would), the two builds taking turns round
// after round, the one that goes first swapped from round to round.
//
//   vrax_versus BASELINE.so CURRENT.so ARCHIVE...
//
// A round times each build in four short slices of about 10 ms, in turns,
// and keeps each build's best slice: work from other programs on the
// machine only ever slows a slice down. Prints, per archive, the median of
// the rounds' rates of each build with their spread, the median of the
// rounds' ratios current/baseline with their lowest and highest, and PASS
// when that median is at least the margin ($VRAX_VERSUS_MARGIN, default
// 0.97: slower by up to 3 % is taken for noise). Both builds must unpack
// every archive to the same image. ROUNDS (default 11) sets the number of
// rounds. The status is 1 if an archive misses the margin, 2 on a failure.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vrax/vrax.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "vrax_versus: %s\n", what.c_str());
    std::exit(2);
}

// The calls of one build, looked up in its own copy of the library.
struct Build {
    const char* label;
    void* handle = nullptr;
    decltype(&vrax_session_new) session_new = nullptr;
    decltype(&vrax_session_free) session_free = nullptr;
    decltype(&vrax_unpack) unpack = nullptr;
    decltype(&vrax_free) free = nullptr;
};

template <typename F>
void look_up(Build& b, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(b.handle, name));
    if (f == nullptr) fail(std::string(b.label) + ": no " + name);
}

Build load(const char* label, const char* path) {
    Build b{label};
    // RTLD_LOCAL keeps the two builds' symbols apart.
    b.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (b.handle == nullptr) fail(std::string(path) + ": " + dlerror());
    look_up(b, b.session_new, "vrax_session_new");
    look_up(b, b.session_free, "vrax_session_free");
    look_up(b, b.unpack, "vrax_unpack");
    look_up(b, b.free, "vrax_free");
    return b;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail(path + ": cannot open");
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

// One call: a fresh session, the archive unpacked, everything freed.
std::size_t unpack_once(const Build& b, const std::vector<unsigned char>& archive,
                        std::vector<unsigned char>* keep = nullptr) {
    vrax_session* s = b.session_new();
    if (s == nullptr) fail(std::string(b.label) + ": vrax_session_new failed");
    unsigned char* image = nullptr;
    std::size_t size = 0;
    const int rc = b.unpack(s, archive.data(), archive.size(), nullptr, &image, &size);
    b.session_free(s);
    if (rc != VRAX_OK) fail(std::string(b.label) + ": result code " + std::to_string(rc));
    if (keep != nullptr) keep->assign(image, image + size);
    b.free(image);
    return size;
}

// Seconds per call over `calls` calls.
double time_calls(const Build& b, const std::vector<unsigned char>& archive, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) unpack_once(b, archive);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Archive {
    std::string name;
    std::vector<unsigned char> bytes;
    std::size_t image_size = 0;
    int calls = 1;                        // per slice, about 10 ms of the current build
    std::vector<double> base, current;   // MB/s per round
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) fail("usage: vrax_versus BASELINE.so CURRENT.so ARCHIVE...");
    const Build builds[2] = {load("baseline", argv[1]), load("current", argv[2])};
    const char* margin_text = std::getenv("VRAX_VERSUS_MARGIN");
    const double margin = margin_text != nullptr && *margin_text != '\0' ? std::atof(margin_text) : 0.97;
    const char* rounds_text = std::getenv("ROUNDS");
    const int rounds = rounds_text != nullptr && std::atoi(rounds_text) > 0 ? std::atoi(rounds_text) : 11;

    std::vector<Archive> archives;
    for (int i = 3; i < argc; ++i) {
        Archive a;
        a.name = argv[i];
        if (const std::size_t slash = a.name.rfind('/'); slash != std::string::npos) a.name.erase(0, slash + 1);
        a.bytes = read_file(argv[i]);
        std::vector<unsigned char> images[2];
        for (int b = 0; b < 2; ++b) unpack_once(builds[b], a.bytes, &images[b]);
        if (images[0] != images[1]) fail(a.name + ": the two builds unpack it to different images");
        a.image_size = images[1].size();
        // Warm up, then enough calls for about 10 ms.
        const double once = std::min(time_calls(builds[1], a.bytes, 3), time_calls(builds[1], a.bytes, 3));
        a.calls = std::max(1, static_cast<int>(0.01 / std::max(once, 1e-7)));
        archives.push_back(std::move(a));
    }

    constexpr int SLICES = 4;
    for (int r = 0; r < rounds; ++r)
        for (Archive& a : archives) {
            double best[2] = {0, 0};
            for (int slice = 0; slice < 2 * SLICES; ++slice) {
                const int b = (r + slice) % 2;
                const double rate = static_cast<double>(a.image_size) / time_calls(builds[b], a.bytes, a.calls) / 1e6;
                best[b] = std::max(best[b], rate);
            }
            a.base.push_back(best[0]);
            a.current.push_back(best[1]);
        }

    std::printf("\ncurrent build against the baseline: MB/s of image through vrax_unpack, fresh session per call,\n"
                "median of %d rounds (lowest-highest), each round the best of 4 slices per build;\n"
                "current/baseline: median of the rounds' ratios (lowest-highest); PASS at %.2f or more\n\n",
                rounds, margin);
    std::printf("| archive              | baseline MB/s      | current MB/s       | current/baseline  | result |\n");
    std::printf("|----------------------|--------------------|--------------------|------------------:|--------|\n");
    int misses = 0;
    for (const Archive& a : archives) {
        std::vector<double> each;
        for (std::size_t i = 0; i < a.base.size(); ++i) each.push_back(a.current[i] / a.base[i]);
        const double ratio = median_of(each);
        const bool pass = ratio >= margin;
        misses += pass ? 0 : 1;
        char base[40], current[40], ratios[40];
        std::snprintf(base, sizeof base, "%.0f (%.0f-%.0f)", median_of(a.base),
                      *std::min_element(a.base.begin(), a.base.end()), *std::max_element(a.base.begin(), a.base.end()));
        std::snprintf(current, sizeof current, "%.0f (%.0f-%.0f)", median_of(a.current),
                      *std::min_element(a.current.begin(), a.current.end()),
                      *std::max_element(a.current.begin(), a.current.end()));
        std::snprintf(ratios, sizeof ratios, "%.3f (%.2f-%.2f)", ratio, *std::min_element(each.begin(), each.end()),
                      *std::max_element(each.begin(), each.end()));
        std::printf("| %-20s | %-18s | %-18s | %17s | %-6s |\n", a.name.c_str(), base, current, ratios,
                    pass ? "PASS" : "MISS");
    }
    std::printf("\n%d archive(s) below the margin.\n", misses);
    return misses == 0 ? 0 : 1;
}
