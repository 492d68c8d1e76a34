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

// A complete code over n symbols in which 2^length - 1 of the first
// `literals` symbols, `favoured` among them, have codes of `length` bits and
// the others share the last code of that length as a complete code of up to
// max_length bits in all: one length that carries most of the items.
inline std::vector<std::uint8_t> common_length_lengths(std::mt19937& random, std::size_t n, std::size_t literals,
                                                       unsigned length, unsigned max_length,
                                                       const std::vector<std::size_t>& favoured) {
    std::vector<std::size_t> order(literals);
    for (std::size_t i = 0; i < literals; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t f = 0; f < favoured.size(); ++f)
        std::iter_swap(order.begin() + static_cast<long>(f), std::find(order.begin(), order.end(), favoured[f]));
    const std::size_t common = (std::size_t{1} << length) - 1;
    std::vector<bool> is_common(n, false);
    for (std::size_t i = 0; i < common; ++i) is_common[order[i]] = true;
    const std::vector<std::uint8_t> rest = random_complete_lengths(random, n - common, max_length - length, true);
    std::vector<std::uint8_t> lengths(n);
    std::size_t next_rest = 0;
    for (std::size_t s = 0; s < n; ++s)
        lengths[s] = static_cast<std::uint8_t>(is_common[s] ? length : length + rest[next_rest++]);
    return lengths;
}

}  // namespace vrax::test
