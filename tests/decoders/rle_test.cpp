#include <gtest/gtest.h>

#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"

namespace vrax {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes MIXED = {0x41, 0x90, 0x00, 0x42, 0x90, 0x05, 0x43, 0x90, 0xFF, 0x44, 0x01, 0x02, 0x45};

Bytes expected_mixed(bool with_last = true) {
    Bytes out(8 + 0x0102, 0x44);
    const std::uint8_t head[] = {0x41, 0x90, 0x42, 0x43, 0x43, 0x43, 0x43, 0x43};
    std::copy(std::begin(head), std::end(head), out.begin());
    if (with_last) out.push_back(0x45);
    return out;
}

struct RleCase {
    const char* what;
    Bytes input;
    std::uint16_t length;
    DecodeResult result;
    Bytes output;  // what the output holds afterwards (the first bytes)
};

class RleExpand : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleExpand, ProducesExactlyLength) {
    const auto& c = GetParam();
    Bytes in(TRACK_BUFFER_SIZE, 0);
    std::copy(c.input.begin(), c.input.end(), in.begin());
    Bytes out(TRACK_BUFFER_SIZE, 0xEE);
    EXPECT_EQ(rle_expand(in.data(), in.size(), out.data(), c.length), c.result);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.output.size()), c.output);
    EXPECT_EQ(out[c.output.size()], 0xEE) << "nothing written behind the produced bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RleExpand,
    ::testing::Values(
        RleCase{"all_forms", MIXED, 267, VRAX_OK, expected_mixed()},
        RleCase{"run_ends_exactly_at_length", MIXED, 266, VRAX_OK, expected_mixed(false)},
        RleCase{"run_passes_length", MIXED, 200, VRAX_UNPACK_ERROR, {0x41, 0x90, 0x42, 0x43, 0x43, 0x43, 0x43, 0x43}},
        RleCase{"empty_long_run", {0x90, 0xFF, 0x44, 0x00, 0x00, 0x41}, 1, VRAX_OK, {0x41}},
        RleCase{"run_of_one", {0x90, 0x01, 0x7F}, 1, VRAX_OK, {0x7F}},
        RleCase{"length_zero", {0x90, 0x05, 0x41}, 0, VRAX_OK, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RleExpandBounds, InputExhaustedBeforeOutputIsComplete) {
    // 0x90 0x00 pairs halve the input: 32000 bytes of them make only 16000.
    Bytes in;
    for (int i = 0; i < 16000; ++i) in.insert(in.end(), {0x90, 0x00});
    Bytes out(TRACK_BUFFER_SIZE);
    EXPECT_EQ(rle_expand(in.data(), in.size(), out.data(), 16000), VRAX_OK);
    EXPECT_EQ(rle_expand(in.data(), in.size(), out.data(), 16001), VRAX_UNPACK_ERROR);
    // Empty long runs forever, and items cut by the end of the buffer.
    Bytes empty_runs;
    while (empty_runs.size() + 5 <= TRACK_BUFFER_SIZE) empty_runs.insert(empty_runs.end(), {0x90, 0xFF, 1, 0, 0});
    EXPECT_EQ(rle_expand(empty_runs.data(), empty_runs.size(), out.data(), 1), VRAX_UNPACK_ERROR);
    for (const Bytes& cut : {Bytes{0x90}, Bytes{0x90, 0x05}, Bytes{0x90, 0xFF, 0x41, 0x00}}) {
        EXPECT_EQ(rle_expand(cut.data(), cut.size(), out.data(), 10), VRAX_UNPACK_ERROR);
    }
}

}  // namespace
}  // namespace vrax
