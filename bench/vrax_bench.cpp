// Whole-archive unpacking speed per compression mode, measured against zlib
// inflating the same disk image in the same run.
//
//   vrax_bench [benchmark flags] [corpus dir]
//
// The corpus dir defaults to $VRAX_CORPUS_DIR, then the shared corpus beside the source tree.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/process.h"

namespace {

constexpr std::size_t DISK_SIZE = 901120;

struct Mode {
    const char* name;
    const char* file;  // without extension
    double target;     // least acceptable vrax/inflate speed ratio
};

constexpr Mode MODES[] = {
    {"NOCOMP", "disk_nocomp", 5.0}, {"SIMPLE", "disk_simple", 3.0}, {"QUICK", "disk_quick", 1.0},
    {"MEDIUM", "disk_medium", 1.0}, {"DEEP", "disk_deep", 0.3},     {"HEAVY1", "disk_heavy1", 1.0},
    {"HEAVY2", "disk_heavy2", 1.0},
};

struct Sample {
    std::vector<unsigned char> archive;
    std::vector<unsigned char> image;
    std::vector<unsigned char> deflated;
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

// The run state lives as long as the program, as in a real run of several
// archives: HEAVY tables and the last distance carry from one to the next.
vrax::RunState& run_state() {
    static auto* run = new vrax::RunState();
    return *run;
}

// One archive through u, from memory into `sink` (DISK_SIZE + 1 bytes).
// Returns the result code and the number of image bytes written.
vrax::ResultCode unpack(const std::vector<unsigned char>& archive, unsigned char* sink, std::size_t& written) {
    // fmemopen refuses a const buffer; the stream only reads it.
    std::FILE* in = fmemopen(const_cast<unsigned char*>(archive.data()), archive.size(), "rb");
    std::FILE* out = fmemopen(sink, DISK_SIZE + 1, "wb");
    if (in == nullptr || out == nullptr) fail("fmemopen failed");
    const vrax::ArchiveRequest request{vrax::CMD_UNPACK, vrax::VERBOSITY_QUIET, 0, false};
    const vrax::ResultCode rc = vrax::process_archive_stream(run_state(), in, "bench", out, request);
    std::fflush(out);
    const long pos = std::ftell(out);
    written = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    std::fclose(out);
    std::fclose(in);
    return rc;
}

void check_sample(const Mode& mode, const Sample& s) {
    std::vector<unsigned char> sink(DISK_SIZE + 1);
    std::size_t written = 0;
    const vrax::ResultCode rc = unpack(s.archive, sink.data(), written);
    if (rc != vrax::RC_OK) fail(std::string(mode.file) + ".dms: result code " + std::to_string(rc));
    if (written != s.image.size() || std::memcmp(sink.data(), s.image.data(), written) != 0)
        fail(std::string(mode.file) + ".dms: the unpacked image differs from " + mode.file + ".adf");

    std::vector<unsigned char> inflated(DISK_SIZE);
    uLongf size = DISK_SIZE;
    if (uncompress(inflated.data(), &size, s.deflated.data(), s.deflated.size()) != Z_OK || size != DISK_SIZE ||
        std::memcmp(inflated.data(), s.image.data(), DISK_SIZE) != 0)
        fail(std::string(mode.file) + ".adf: zlib round trip failed");
}

void bm_vrax(benchmark::State& state, const Sample* s) {
    std::vector<unsigned char> sink(DISK_SIZE + 1);
    for (auto _ : state) {
        std::size_t written = 0;
        if (unpack(s->archive, sink.data(), written) != vrax::RC_OK || written != DISK_SIZE) {
            state.SkipWithError("unpacking failed");
            break;
        }
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DISK_SIZE);
}

void bm_inflate(benchmark::State& state, const Sample* s) {
    std::vector<unsigned char> out(DISK_SIZE);
    for (auto _ : state) {
        uLongf size = DISK_SIZE;
        if (uncompress(out.data(), &size, s->deflated.data(), s->deflated.size()) != Z_OK) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DISK_SIZE);
}

// Prints as usual and keeps the rate of each benchmark; with repetitions
// the median is kept.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median") continue;
                medians_[name] = true;
            } else if (medians_.count(name) != 0) {
                continue;
            }
            rates_[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Bytes per second, or 0 when the benchmark did not run.
    double rate(const std::string& name) const {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> rates_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string dir;
    if (argc > 2) fail("usage: vrax_bench [benchmark flags] [corpus dir]");
    if (argc == 2)
        dir = argv[1];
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
        uLongf bound = compressBound(DISK_SIZE);
        s.deflated.resize(bound);
        if (compress2(s.deflated.data(), &bound, s.image.data(), DISK_SIZE, 9) != Z_OK)
            fail("compress2 failed");
        s.deflated.resize(bound);
        check_sample(mode, s);
        benchmark::RegisterBenchmark((std::string("vrax/") + mode.name).c_str(), bm_vrax, &s);
        benchmark::RegisterBenchmark((std::string("inflate/") + mode.name).c_str(), bm_inflate, &s);
    }

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n| mode   | archive bytes | vrax MB/s | inflate MB/s | vrax/inflate | target | result |\n");
    std::printf("|--------|--------------:|----------:|-------------:|-------------:|-------:|--------|\n");
    int misses = 0;
    for (std::size_t i = 0; i < std::size(MODES); ++i) {
        const Mode& mode = MODES[i];
        const double v = reporter.rate(std::string("vrax/") + mode.name);
        const double z = reporter.rate(std::string("inflate/") + mode.name);
        if (v == 0.0 || z == 0.0) {
            std::printf("| %-6s | %13zu | %9s | %12s | %12s | %6.1f | -      |\n", mode.name, samples[i].archive.size(),
                        "-", "-", "-", mode.target);
            continue;
        }
        const double ratio = v / z;
        const bool pass = ratio >= mode.target;
        misses += pass ? 0 : 1;
        std::printf("| %-6s | %13zu | %9.1f | %12.1f | %12.2f | %6.1f | %-6s |\n", mode.name, samples[i].archive.size(),
                    v / 1e6, z / 1e6, ratio, mode.target, pass ? "PASS" : "MISS");
    }
    std::printf("\nMB = 10^6 bytes of disk image produced.\n");
    return misses == 0 ? 0 : 1;
}
