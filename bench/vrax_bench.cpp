// Whole-archive unpacking speed per compression mode, on two sets of full
// disks, measured against libdeflate (zlib format, level 12) and zlib (level
// 9) decompressing the same disk image in the same run:
// - corpus: disk_<mode>.dms with disk_<mode>.adf, a synthetic disk;
// - bench: bench_<disk>_<mode>.dms for the disks code, docs and packed,
//   realistic content; the image is what every mode's archive unpacks to,
//   and they must all agree.
// A set whose folder or archives are absent is skipped with a message.
// Every benchmark runs in interleaved rounds; the tables give each one's
// median rate with the spread (lowest to highest round), the ratios of the
// medians, and the spread of the ratio of the rounds run side by side.
//
//   vrax_bench [benchmark flags] [corpus dir [bench dir]]
//
// The dirs default to $VRAX_CORPUS_DIR and $VRAX_BENCH_DIR, then to the
// shared folders beside the source tree. The status is 1 if a target is
// missed.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vrax/vrax.h"

namespace {

constexpr std::size_t DISK_SIZE = 901120;
constexpr int ROUNDS = 9;

enum Peer { LIBDEFLATE, ZLIB };

struct Mode {
    const char* name;
    const char* file;  // the archive name's mode part
};

constexpr Mode MODES[] = {
    {"NOCOMP", "nocomp"}, {"SIMPLE", "simple"}, {"QUICK", "quick"},   {"MEDIUM", "medium"},
    {"DEEP", "deep"},     {"HEAVY1", "heavy1"}, {"HEAVY2", "heavy2"},
};

// The least acceptable ratio of vrax's rate to a peer's.
struct Target {
    double ratio;
    Peer peer;
};

struct Set {
    const char* name;
    std::vector<std::string> disks;  // "" for the corpus's one disk
    // The target of a mode on a disk.
    Target (*target)(const std::string& disk, const std::string& mode);
};

Target corpus_target(const std::string&, const std::string& mode) {
    // Floors the corpus disks have long met; the runs before and after a
    // change show whether a mode got slower there.
    if (mode == "NOCOMP" || mode == "SIMPLE") return {5.0, LIBDEFLATE};
    if (mode == "QUICK") return {0.90, LIBDEFLATE};
    if (mode == "MEDIUM") return {0.80, LIBDEFLATE};
    if (mode == "DEEP") return {0.55, ZLIB};
    return {0.65, LIBDEFLATE};
}

Target bench_target(const std::string& disk, const std::string& mode) {
    if (mode == "NOCOMP" || mode == "SIMPLE") return {5.0, LIBDEFLATE};
    if (mode == "QUICK") return {1.2, LIBDEFLATE};
    if (mode == "MEDIUM") return {1.0, LIBDEFLATE};
    // Twice what DEEP reached on each disk before this bench existed.
    if (mode == "DEEP") return {disk == "code" ? 0.82 : disk == "docs" ? 1.04 : 0.36, ZLIB};
    return {0.9, LIBDEFLATE};
}

const Set SETS[] = {
    {"corpus", {""}, corpus_target},
    {"bench", {"code", "docs", "packed"}, bench_target},
};

// One disk image with what the peers decompress.
struct Image {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> zlib_data;        // zlib level 9
    std::vector<unsigned char> libdeflate_data;  // libdeflate level 12, zlib format
    std::string label;                           // for the benchmark names
};

struct Archive {
    std::vector<unsigned char> bytes;
    const Image* image = nullptr;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "vrax_bench: %s\n", what.c_str());
    std::exit(2);
}

bool read_file(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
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

// The image an archive unpacks to; a failure ends the program.
std::vector<unsigned char> unpacked(const std::vector<unsigned char>& archive, const std::string& name) {
    std::vector<unsigned char> sink(DISK_SIZE + 1);
    std::size_t written = 0;
    const int rc = unpack(archive, sink.data(), written);
    if (rc != VRAX_OK) fail(name + ": result code " + std::to_string(rc));
    if (written != DISK_SIZE) fail(name + ": not a full disk image");
    sink.resize(written);
    return sink;
}

libdeflate_decompressor* decompressor() {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) fail("libdeflate_alloc_decompressor failed");
    return d;
}

bool zlib_inflate(const Image& s, unsigned char* out) {
    uLongf size = DISK_SIZE;
    return uncompress(out, &size, s.zlib_data.data(), s.zlib_data.size()) == Z_OK && size == DISK_SIZE;
}

bool libdeflate_inflate(const Image& s, unsigned char* out) {
    std::size_t size = 0;
    return libdeflate_zlib_decompress(decompressor(), s.libdeflate_data.data(), s.libdeflate_data.size(), out,
                                      DISK_SIZE, &size) == LIBDEFLATE_SUCCESS &&
           size == DISK_SIZE;
}

void compress(Image& s) {
    uLongf bound = compressBound(DISK_SIZE);
    s.zlib_data.resize(bound);
    if (compress2(s.zlib_data.data(), &bound, s.bytes.data(), DISK_SIZE, 9) != Z_OK) fail("compress2 failed");
    s.zlib_data.resize(bound);

    libdeflate_compressor* c = libdeflate_alloc_compressor(12);
    if (c == nullptr) fail("libdeflate_alloc_compressor failed");
    s.libdeflate_data.resize(libdeflate_zlib_compress_bound(c, DISK_SIZE));
    const std::size_t size =
        libdeflate_zlib_compress(c, s.bytes.data(), DISK_SIZE, s.libdeflate_data.data(), s.libdeflate_data.size());
    libdeflate_free_compressor(c);
    if (size == 0) fail("libdeflate_zlib_compress failed");
    s.libdeflate_data.resize(size);

    std::vector<unsigned char> out(DISK_SIZE);
    for (bool (*inflate)(const Image&, unsigned char*) : {zlib_inflate, libdeflate_inflate}) {
        std::fill(out.begin(), out.end(), 0);
        if (!inflate(s, out.data()) || out != s.bytes) fail(s.label + ": round trip failed");
    }
}

void bm_vrax(benchmark::State& state, const Archive* a) {
    std::vector<unsigned char> sink(DISK_SIZE + 1);
    for (auto _ : state) {
        std::size_t written = 0;
        if (unpack(a->bytes, sink.data(), written) != VRAX_OK || written != DISK_SIZE) {
            state.SkipWithError("unpacking failed");
            break;
        }
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DISK_SIZE);
}

template <bool (*Inflate)(const Image&, unsigned char*)>
void bm_inflate(benchmark::State& state, const Image* s) {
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

double median_of(std::vector<double> r) {
    std::sort(r.begin(), r.end());
    const std::size_t n = r.size();
    return n == 0 ? 0.0 : n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
}

struct Rates {
    std::vector<double> rounds;
    double median() const { return median_of(rounds); }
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
    std::snprintf(text, sizeof text, "%.0f (%.0f-%.0f)", r.median() / 1e6, r.low() / 1e6, r.high() / 1e6);
    return text;
}

// The ratio of the medians, and the lowest and highest ratio of the rounds
// taken in order (random interleaving runs the n-th round of each close in time).
std::string ratio_cell(const Rates& v, const Rates& p, double& ratio) {
    ratio = v.median() / p.median();
    const std::size_t n = std::min(v.rounds.size(), p.rounds.size());
    std::vector<double> each;
    for (std::size_t i = 0; i < n; ++i) each.push_back(v.rounds[i] / p.rounds[i]);
    char text[64];
    if (each.empty())
        std::snprintf(text, sizeof text, "%.2f", ratio);
    else
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", ratio, *std::min_element(each.begin(), each.end()),
                      *std::max_element(each.begin(), each.end()));
    return text;
}

struct Row {
    const Set* set;
    std::string disk;
    const Mode* mode;
    std::string vrax_name, peer_name;  // benchmark names of vrax and of the image's peers' prefix
};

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
    if (count > 3) fail("usage: vrax_bench [benchmark flags] [corpus dir [bench dir]]");
    const auto dir_of = [&](int arg, const char* env, const char* fallback) {
        if (count > arg) return std::string(args[arg]);
        if (const char* e = std::getenv(env); e != nullptr && *e != '\0') return std::string(e);
        return std::string(fallback);
    };
    const std::string dirs[] = {dir_of(1, "VRAX_CORPUS_DIR", VRAX_DEFAULT_CORPUS_DIR),
                                dir_of(2, "VRAX_BENCH_DIR", VRAX_DEFAULT_BENCH_DIR)};

    static std::deque<Image> images;
    static std::deque<Archive> archives;
    std::vector<Row> rows;
    for (std::size_t set_index = 0; set_index < std::size(SETS); ++set_index) {
        const Set& set = SETS[set_index];
        const std::string& dir = dirs[set_index];
        for (const std::string& disk : set.disks) {
            const std::string prefix = disk.empty() ? dir + "/disk_" : dir + "/bench_" + disk + "_";
            const std::string label = disk.empty() ? std::string(set.name) : std::string(set.name) + "-" + disk;
            // Every mode's archive, or none: a partial set would print a misleading table.
            std::vector<Archive> found(std::size(MODES));
            std::size_t present = 0;
            for (std::size_t m = 0; m < std::size(MODES); ++m)
                present += read_file(prefix + MODES[m].file + ".dms", found[m].bytes) ? 1 : 0;
            if (present != std::size(MODES)) {
                std::printf("%s: skipped, %s*.dms not all there (%zu of %zu)\n", label.c_str(), prefix.c_str(),
                            present, std::size(MODES));
                continue;
            }
            Image image;
            image.label = label;
            if (disk.empty()) {
                // The corpus gives each archive's image beside it; they are one disk.
                if (!read_file(prefix + "nocomp.adf", image.bytes) || image.bytes.size() != DISK_SIZE)
                    fail(prefix + "nocomp.adf is not a full disk image");
            } else {
                image.bytes = unpacked(found[0].bytes, prefix + "nocomp.dms");
            }
            for (std::size_t m = 0; m < std::size(MODES); ++m) {
                const std::string name = prefix + MODES[m].file + ".dms";
                if (unpacked(found[m].bytes, name) != image.bytes) fail(name + ": unpacks to another image");
                if (disk.empty()) {
                    std::vector<unsigned char> adf;
                    if (!read_file(prefix + MODES[m].file + ".adf", adf) || adf != image.bytes)
                        fail(prefix + MODES[m].file + ".adf differs from what its archive unpacks to");
                }
            }
            compress(image);
            images.push_back(std::move(image));
            const Image* shared = &images.back();
            benchmark::RegisterBenchmark(("libdeflate/" + label).c_str(), bm_inflate<libdeflate_inflate>, shared);
            benchmark::RegisterBenchmark(("zlib/" + label).c_str(), bm_inflate<zlib_inflate>, shared);
            for (std::size_t m = 0; m < std::size(MODES); ++m) {
                found[m].image = shared;
                archives.push_back(std::move(found[m]));
                const std::string name = "vrax/" + label + "/" + MODES[m].name;
                benchmark::RegisterBenchmark(name.c_str(), bm_vrax, &archives.back());
                rows.push_back({&set, disk, &MODES[m], name, label});
            }
        }
    }
    if (rows.empty()) {
        std::printf("no archives to measure\n");
        return 0;
    }

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int misses = 0;
    std::map<std::string, std::map<std::string, std::string>> summary;  // set/mode -> disk -> ratio
    const Set* shown = nullptr;
    for (const Row& row : rows) {
        if (row.set != shown) {
            shown = row.set;
            std::printf("\n%s disks: MB/s of disk image, median of the rounds (lowest-highest); "
                        "ratios: of the medians (of the rounds side by side)\n\n",
                        row.set->name);
            std::printf("| mode   | disk   | vrax MB/s        | libdeflate MB/s  | zlib MB/s      "
                        "| vrax/libdeflate   | vrax/zlib         | target            | result |\n");
            std::printf("|--------|--------|------------------|------------------|----------------"
                        "|------------------:|------------------:|-------------------|--------|\n");
        }
        const Rates& v = reporter.rates(row.vrax_name);
        const Rates& d = reporter.rates("libdeflate/" + row.peer_name);
        const Rates& z = reporter.rates("zlib/" + row.peer_name);
        const Target target = row.set->target(row.disk, row.mode->name);
        char target_text[32];
        std::snprintf(target_text, sizeof target_text, "%.2f x %s", target.ratio,
                      target.peer == ZLIB ? "zlib" : "libdeflate");
        const char* disk = row.disk.empty() ? "disk" : row.disk.c_str();
        if (v.median() == 0.0 || d.median() == 0.0 || z.median() == 0.0) {
            std::printf("| %-6s | %-6s | %-16s | %-16s | %-14s | %17s | %17s | %-17s | -      |\n", row.mode->name,
                        disk, "-", "-", "-", "-", "-", target_text);
            continue;
        }
        double to_deflate = 0, to_zlib = 0;
        const std::string deflate_text = ratio_cell(v, d, to_deflate);
        const std::string zlib_text = ratio_cell(v, z, to_zlib);
        const double ratio = target.peer == ZLIB ? to_zlib : to_deflate;
        const bool pass = ratio >= target.ratio;
        misses += pass ? 0 : 1;
        std::printf("| %-6s | %-6s | %-16s | %-16s | %-14s | %17s | %17s | %-17s | %-6s |\n", row.mode->name, disk,
                    cell(v).c_str(), cell(d).c_str(), cell(z).c_str(), deflate_text.c_str(), zlib_text.c_str(),
                    target_text, pass ? "PASS" : "MISS");
        char brief[48];
        std::snprintf(brief, sizeof brief, "%.2f%s", ratio, pass ? "" : " (miss)");
        summary[std::string(row.set->name) + "/" + row.mode->name][disk] = brief;
    }

    // The bench disks' ratios side by side, each against its target's peer.
    const Set& bench = SETS[1];
    if (summary.count(std::string(bench.name) + "/" + MODES[0].name) != 0) {
        std::printf("\nbench disks, vrax/peer (the peer of the target: zlib for DEEP, libdeflate for the rest)\n\n");
        std::printf("| mode   |");
        for (const std::string& disk : bench.disks) std::printf(" %-13s |", (disk + " disk").c_str());
        std::printf("\n|--------|");
        for (std::size_t i = 0; i < bench.disks.size(); ++i) std::printf("--------------:|");
        std::printf("\n");
        for (const Mode& mode : MODES) {
            const auto& by_disk = summary[std::string(bench.name) + "/" + mode.name];
            std::printf("| %-6s |", mode.name);
            for (const std::string& disk : bench.disks) {
                const auto it = by_disk.find(disk);
                std::printf(" %13s |", it == by_disk.end() ? "-" : it->second.c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("\nMB = 10^6 bytes of disk image produced; one thread. %d target(s) missed.\n", misses);
    return misses == 0 ? 0 : 1;
}
