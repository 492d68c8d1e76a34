#pragma once
// Greedy literals and matches for the coders that take items one by one
// (DeepEncoder, HeavyEncoder): a track's bytes, with matches found through
// the last place a three-byte string of the same hash was seen.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/archive_builder.h"

namespace vrax::test {

struct MatchLimits {
    unsigned min_length;    // at least 3
    unsigned max_length;
    unsigned max_distance;  // a match copies from distance + 1 bytes back
};

// Puts `data[from..]` into `coder` as literals and matches. The bytes before
// `from` are what the decoder holds before the track, nearest last; an
// empty prefix keeps the track independent of every other. Matches end at
// the end of `data`.
template <typename Coder>
void put_track_items(Coder& coder, const Bytes& data, std::size_t from, MatchLimits limits) {
    const std::size_t end = data.size();
    const std::size_t earliest = from > limits.max_distance + 1 ? from - limits.max_distance - 1 : 0;
    constexpr unsigned HASH_BITS = 15;
    constexpr std::size_t NONE = ~std::size_t{0};
    auto key = [&](std::size_t i) {
        const std::uint32_t three = static_cast<std::uint32_t>(data[i]) << 16 |
                                    static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
        return (three * 2654435761u) >> (32 - HASH_BITS);
    };
    std::vector<std::size_t> last(std::size_t{1} << HASH_BITS, NONE);
    for (std::size_t i = earliest; i + 2 < from; ++i) last[key(i)] = i;
    for (std::size_t t = from; t < end;) {
        std::size_t best_length = 0, best_source = 0;
        auto consider = [&](std::size_t source) {
            if (source < earliest || source >= t || t - source - 1 > limits.max_distance) return;
            std::size_t n = 0;
            while (n < limits.max_length && t + n < end && data[t + n] == data[source + n]) ++n;
            if (n > best_length) best_length = n, best_source = source;
        };
        if (t > earliest) consider(t - 1);  // a run
        if (t + 2 < end && last[key(t)] != NONE) consider(last[key(t)]);
        std::size_t next = t + 1;
        if (best_length >= limits.min_length) {
            coder.match(static_cast<unsigned>(best_length), static_cast<unsigned>(t - best_source - 1));
            next = t + best_length;
        } else {
            coder.literal(data[t]);
        }
        for (; t < next; ++t)
            if (t + 2 < end) last[key(t)] = t;
    }
}

}  // namespace vrax::test
