#pragma once
// Random complete prefix codes for the HEAVY tests, as code-length lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vrax::test {

// A complete code over all n symbols, none longer than max_length: leaves
// are split until there are n of them, so any symbol can be sent. With
// `skewed`, half of the splits take the shallowest leaf, which gives the
// lopsided codes of real data.
inline std::vector<std::uint8_t> random_complete_lengths(std::mt19937& random, std::size_t n,
                                                         unsigned max_length, bool skewed) {
    std::vector<unsigned> depth = {0};
    while (depth.size() < n) {
        std::size_t pick = random() % depth.size();
        if (skewed && random() % 2 == 0) pick = std::min_element(depth.begin(), depth.end()) - depth.begin();
        if (depth[pick] >= max_length) continue;
        ++depth[pick];
        depth.push_back(depth[pick]);
    }
    std::shuffle(depth.begin(), depth.end(), random);
    return std::vector<std::uint8_t>(depth.begin(), depth.end());
}

}  // namespace vrax::test
