// The slowest DEEP inputs, through decode_track alone: tracks whose 40 bytes
// of packed data are followed by the zeros of the packed buffer and decode
// 32,000 one-byte symbols, and tracks of literals chosen for the longest
// codes the adaptive model holds. Prints MB/s of output and of archive input.
//
//   slow_inputs [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t TRACK_HEADER_BYTES = 20;

struct Track {
    Bytes packed;  // the packed data
    std::uint16_t Rlength;
    // 0 where the decoded bytes are not a valid run-length coding.
    std::uint16_t Ulength;
};

// A track of 40 bytes of noise; the rest of the packed buffer is zero.
Track leftover_track() {
    std::mt19937 random(1);
    Track t{Bytes(40), 32000, 0};
    for (auto& b : t.packed) b = static_cast<std::uint8_t>(random());
    return t;
}

// Depth of the leaf of `symbol` and its code, first bit first.
std::vector<unsigned> code_of(const vrax::DeepModel& m, unsigned symbol) {
    std::vector<unsigned> bits;
    unsigned node = m.parent[vrax::DEEP_NODES + symbol];
    while (node != vrax::DEEP_ROOT) {
        const unsigned parent = m.parent[node];
        bits.push_back(node - m.child[parent]);
        node = parent;
    }
    std::reverse(bits.begin(), bits.end());
    return bits;
}

// Literals that each take the longest code of the model as it stands,
// found by running the decoder on each code alone.
Track long_code_track() {
    auto scratch = std::make_unique<vrax::Decoders>();
    vrax::start_archive(*scratch);
    Bytes packed;
    std::size_t bit_count = 0;
    std::uint16_t symbols = 0;
    Bytes one(64), out(vrax::UNPACKED_BUFFER_SIZE);
    vrax::deep_decode(*scratch, one.data(), one.size(), out.data(), 0);  // the initial model
    while (bit_count + 40 < vrax::TRACK_BUFFER_SIZE * 8 - 64 && symbols < 32000) {
        unsigned deepest = 0;
        std::size_t depth = 0;
        for (unsigned s = 0; s < 256; ++s) {
            const std::size_t d = code_of(scratch->deep, s).size();
            if (d > depth) depth = d, deepest = s;
        }
        const std::vector<unsigned> code = code_of(scratch->deep, deepest);
        std::fill(one.begin(), one.end(), 0);
        for (std::size_t k = 0; k < code.size(); ++k) {
            if (code[k]) one[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
            if (bit_count % 8 == 0) packed.push_back(0);
            if (code[k]) packed.back() |= static_cast<std::uint8_t>(0x80 >> (bit_count % 8));
            ++bit_count;
        }
        vrax::deep_decode(*scratch, one.data(), one.size(), out.data(), 1);
        ++symbols;
    }
    return {packed, symbols, symbols};
}

struct Run {
    std::unique_ptr<vrax::Decoders> decoders = std::make_unique<vrax::Decoders>();
    Bytes packed = Bytes(vrax::TRACK_BUFFER_SIZE, 0);
    Bytes unpacked = Bytes(vrax::UNPACKED_BUFFER_SIZE, 0);
};

// One track as an archive gives it: its packed data over the buffer's first
// bytes, then decode_track with the run's state.
bool decode(Run& run, const Track& t, std::uint8_t Cflag) {
    std::copy(t.packed.begin(), t.packed.end(), run.packed.begin());
    return vrax::decode_track(*run.decoders, run.packed, run.unpacked, t.Rlength, t.Ulength, vrax::MODE_DEEP,
                              Cflag) == VRAX_OK;
}

void bm_track(benchmark::State& state, Track (*make)(), std::uint8_t Cflag) {
    static Run run;
    const Track t = make();
    vrax::start_archive(*run.decoders);
    for (auto _ : state) {
        if (!decode(run, t, Cflag)) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(run.unpacked.data());
    }
    const auto tracks = static_cast<double>(state.iterations());
    state.counters["output_MB/s"] =
        benchmark::Counter(tracks * t.Rlength / 1e6, benchmark::Counter::kIsRate);
    state.counters["input_MB/s"] = benchmark::Counter(
        tracks * static_cast<double>(t.packed.size() + TRACK_HEADER_BYTES) / 1e6, benchmark::Counter::kIsRate);
    state.counters["symbols"] = t.Rlength;
    state.counters["packed_bytes"] = static_cast<double>(t.packed.size());
}

}  // namespace

// Cflag 0x01 carries the model from track to track, as the tracks of one
// archive do; 0x00 resets it after each.
BENCHMARK_CAPTURE(bm_track, leftover_40_bytes_carried, leftover_track, vrax::CFLAG_KEEP_STATE);
BENCHMARK_CAPTURE(bm_track, leftover_40_bytes_reset, leftover_track, 0);
BENCHMARK_CAPTURE(bm_track, long_codes_reset, long_code_track, 0);

BENCHMARK_MAIN();
