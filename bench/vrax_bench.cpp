// Whole-archive unpacking speed per compression mode, measured against
// libdeflate (zlib format, level 12) and zlib (level 9) decompressing the same
// disk image in the same run. The three decoders run in interleaved rounds;
// the table gives each one's median rate and the spread (lowest to highest
// round) and the ratios of the medians.
//
//   vrax_bench [benchmark flags] [corpus dir]
//
// The corpus dir defaults to $VRAX_CORPUS_DIR, then the shared corpus beside the source tree.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vrax/vrax.h"

namespace {

constexpr std::size_t DISK_SIZE = 901120;
constexpr int ROUNDS = 9;

struct Mode {
    const char* name;
    const char* file;  // without extension
    // Least acceptable vrax speed ratio to one of the two others.
    double target;
    bool against_zlib;  // false: against libdeflate
};

constexpr Mode MODES[] = {
    {"NOCOMP", "disk_nocomp", 5.0, false}, {"SIMPLE", "disk_simple", 5.0, false},
    {"QUICK", "disk_quick", 0.90, false},  {"MEDIUM", "disk_medium", 0.80, false},
    {"DEEP", "disk_deep", 0.55, true},     {"HEAVY1", "disk_heavy1", 0.65, false},
    {"HEAVY2", "disk_heavy2", 0.65, false},
};

struct Sample {
    std::vector<unsigned char> archive;
    std::vector<unsigned char> image;
    std::vector<unsigned char> zlib_data;       // zlib level 9
    std::vector<unsigned char> libdeflate_data;  // libdeflate level 12, zlib format
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "vrax_bench: %s\n", what.c_str());
    std::exit(2);
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot open " + path);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

// The session lives as long as the program, as in a real run of several
// archives: HEAVY tables and the last distance carry from one to the next.
vrax_session* session() {
    static vrax_session* s = vrax_session_new();
    if (s == nullptr) fail("vrax_session_new failed");
    return s;
}

struct Io {
    const std::vector<unsigned char>& archive;
    std::size_t at = 0;
    unsigned char* sink;
    std::size_t written = 0;
};

// One archive through u, from memory into `sink` (DISK_SIZE + 1 bytes),
// through the library's streaming call, as a program that links it would.
// Returns the result code and the number of image bytes written. The only
// place that calls vrax.
int unpack(const std::vector<unsigned char>& archive, unsigned char* sink, std::size_t& written) {
    Io io{archive, 0, sink};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &io;
    stream.read = [](void* c, void* buffer, std::size_t size) {
        auto* io = static_cast<Io*>(c);
        const std::size_t n = std::min(size, io->archive.size() - io->at);
        std::memcpy(buffer, io->archive.data() + io->at, n);
        io->at += n;
        return n;
    };
    stream.write_image = [](void* c, const void* data, std::size_t size) {
        auto* io = static_cast<Io*>(c);
        if (size > DISK_SIZE + 1 - io->written) return 1;
        std::memcpy(io->sink + io->written, data, size);
        io->written += size;
        return 0;
    };
    const int rc = vrax_process(session(), VRAX_ACTION_UNPACK, &stream, nullptr);
    written = io.written;
    return rc;
}

libdeflate_decompressor* decompressor() {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) fail("libdeflate_alloc_decompressor failed");
    return d;
}

bool zlib_inflate(const Sample& s, unsigned char* out) {
    uLongf size = DISK_SIZE;
    return uncompress(out, &size, s.zlib_data.data(), s.zlib_data.size()) == Z_OK && size == DISK_SIZE;
}

bool libdeflate_inflate(const Sample& s, unsigned char* out) {
    std::size_t size = 0;
    return libdeflate_zlib_decompress(decompressor(), s.libdeflate_data.data(), s.libdeflate_data.size(), out,
                                      DISK_SIZE, &size) == LIBDEFLATE_SUCCESS &&
           size == DISK_SIZE;
}

void prepare(const Mode& mode, Sample& s) {
    uLongf bound = compressBound(DISK_SIZE);
    s.zlib_data.resize(bound);
    if (compress2(s.zlib_data.data(), &bound, s.image.data(), DISK_SIZE, 9) != Z_OK) fail("compress2 failed");
    s.zlib_data.resize(bound);

    libdeflate_compressor* c = libdeflate_alloc_compressor(12);
    if (c == nullptr) fail("libdeflate_alloc_compressor failed");
    s.libdeflate_data.resize(libdeflate_zlib_compress_bound(c, DISK_SIZE));
    const std::size_t size = libdeflate_zlib_compress(c, s.image.data(), DISK_SIZE, s.libdeflate_data.data(),
                                                      s.libdeflate_data.size());
    libdeflate_free_compressor(c);
    if (size == 0) fail("libdeflate_zlib_compress failed");
    s.libdeflate_data.resize(size);

    std::vector<unsigned char> sink(DISK_SIZE + 1);
    std::size_t written = 0;
    const int rc = unpack(s.archive, sink.data(), written);
    if (rc != VRAX_OK) fail(std::string(mode.file) + ".dms: result code " + std::to_string(rc));
    if (written != s.image.size() || std::memcmp(sink.data(), s.image.data(), written) != 0)
        fail(std::string(mode.file) + ".dms: the unpacked image differs from " + mode.file + ".adf");
    for (bool (*inflate)(const Sample&, unsigned char*) : {zlib_inflate, libdeflate_inflate}) {
        std::fill(sink.begin(), sink.end(), 0);
        if (!inflate(s, sink.data()) || std::memcmp(sink.data(), s.image.data(), DISK_SIZE) != 0)
            fail(std::string(mode.file) + ".adf: round trip failed");
    }
}

void bm_vrax(benchmark::State& state, const Sample* s) {
    std::vector<unsigned char> sink(DISK_SIZE + 1);
    for (auto _ : state) {
        std::size_t written = 0;
        if (unpack(s->archive, sink.data(), written) != VRAX_OK || written != DISK_SIZE) {
            state.SkipWithError("unpacking failed");
            break;
        }
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DISK_SIZE);
}

template <bool (*Inflate)(const Sample&, unsigned char*)>
void bm_inflate(benchmark::State& state, const Sample* s) {
    std::vector<unsigned char> out(DISK_SIZE);
    for (auto _ : state) {
        if (!Inflate(*s, out.data())) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DISK_SIZE);
}

struct Rates {
    std::vector<double> rounds;
    double median() const {
        std::vector<double> r = rounds;
        std::sort(r.begin(), r.end());
        const std::size_t n = r.size();
        return n == 0 ? 0.0 : n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }
    double low() const { return rounds.empty() ? 0.0 : *std::min_element(rounds.begin(), rounds.end()); }
    double high() const { return rounds.empty() ? 0.0 : *std::max_element(rounds.begin(), rounds.end()); }
};

// Prints as usual and keeps the rate of every round of every benchmark.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates_[run.run_name.function_name].rounds.push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const Rates& rates(const std::string& name) { return rates_[name]; }

private:
    std::map<std::string, Rates> rates_;
};

std::string cell(const Rates& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.0f (%.0f-%.0f)", r.median() / 1e6, r.low() / 1e6, r.high() / 1e6);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved rounds unless the caller asks otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(ROUNDS);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string min_time = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), min_time.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    std::string dir;
    if (count > 2) fail("usage: vrax_bench [benchmark flags] [corpus dir]");
    if (count == 2)
        dir = args[1];
    else if (const char* env = std::getenv("VRAX_CORPUS_DIR"); env != nullptr && *env != '\0')
        dir = env;
    else
        dir = VRAX_DEFAULT_CORPUS_DIR;

    static std::vector<Sample> samples(std::size(MODES));
    for (std::size_t i = 0; i < std::size(MODES); ++i) {
        const Mode& mode = MODES[i];
        Sample& s = samples[i];
        s.archive = read_file(dir + "/" + mode.file + ".dms");
        s.image = read_file(dir + "/" + mode.file + ".adf");
        if (s.image.size() != DISK_SIZE) fail(std::string(mode.file) + ".adf is not a full disk image");
        prepare(mode, s);
        benchmark::RegisterBenchmark((std::string("vrax/") + mode.name).c_str(), bm_vrax, &s);
        benchmark::RegisterBenchmark((std::string("libdeflate/") + mode.name).c_str(),
                                     bm_inflate<libdeflate_inflate>, &s);
        benchmark::RegisterBenchmark((std::string("zlib/") + mode.name).c_str(), bm_inflate<zlib_inflate>, &s);
    }

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMB/s of disk image: median of the rounds (lowest-highest)\n\n");
    std::printf("| mode   | vrax MB/s            | libdeflate MB/s      | zlib MB/s            | vrax/libdeflate | vrax/zlib | target            | result |\n");
    std::printf("|--------|----------------------|----------------------|----------------------|----------------:|----------:|-------------------|--------|\n");
    int misses = 0;
    for (const Mode& mode : MODES) {
        const Rates& v = reporter.rates(std::string("vrax/") + mode.name);
        const Rates& d = reporter.rates(std::string("libdeflate/") + mode.name);
        const Rates& z = reporter.rates(std::string("zlib/") + mode.name);
        char target[32];
        std::snprintf(target, sizeof target, "%.2f x %s", mode.target, mode.against_zlib ? "zlib" : "libdeflate");
        if (v.median() == 0.0 || d.median() == 0.0 || z.median() == 0.0) {
            std::printf("| %-6s | %-20s | %-20s | %-20s | %15s | %9s | %-17s | -      |\n", mode.name, "-", "-", "-",
                        "-", "-", target);
            continue;
        }
        const double to_deflate = v.median() / d.median();
        const double to_zlib = v.median() / z.median();
        const bool pass = (mode.against_zlib ? to_zlib : to_deflate) >= mode.target;
        misses += pass ? 0 : 1;
        std::printf("| %-6s | %-20s | %-20s | %-20s | %15.2f | %9.2f | %-17s | %-6s |\n", mode.name, cell(v).c_str(),
                    cell(d).c_str(), cell(z).c_str(), to_deflate, to_zlib, target, pass ? "PASS" : "MISS");
    }
    std::printf("\nMB = 10^6 bytes of disk image produced; one thread.\n");
    return misses == 0 ? 0 : 1;
}
