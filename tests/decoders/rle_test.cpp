#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/types.h"
#include "common/cpu_features.h"
#include "decoders/decoders.h"
#include "decoders/rle_impl.h"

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

// The expansion byte by byte, as the format defines it; the output holds
// what it held before wherever nothing is produced.
DecodeResult plain_rle(const Bytes& in, Bytes& out, std::uint16_t length) {
    std::size_t i = 0, made = 0;
    const auto next = [&](std::uint8_t& b) {
        if (i >= in.size()) return false;
        b = in[i++];
        return true;
    };
    while (made < length) {
        std::uint8_t b, n, v, h, l;
        if (!next(b)) return VRAX_UNPACK_ERROR;
        if (b != 0x90) {
            out[made++] = b;
            continue;
        }
        if (!next(n)) return VRAX_UNPACK_ERROR;
        if (n == 0) {
            out[made++] = 0x90;
            continue;
        }
        if (!next(v)) return VRAX_UNPACK_ERROR;
        std::size_t count = n;
        if (n == 0xFF) {
            if (!next(h) || !next(l)) return VRAX_UNPACK_ERROR;
            count = std::size_t{h} << 8 | l;
        }
        if (made + count > length) return VRAX_UNPACK_ERROR;
        for (std::size_t k = 0; k < count; ++k) out[made++] = v;
    }
    return VRAX_OK;
}

// Stretches of plain bytes and runs of every length from 0 to past 16, the
// marker as a byte, streams cut short and runs that pass the length: the
// result and the whole output buffer, including the bytes it must leave as
// they were, agree with the plain expansion, and so does the sum of the
// output when it is asked for.
using RleFunction = DecodeResult (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t, std::uint16_t*);
struct RleImplementation {
    const char* name;
    RleFunction expand;
};

// Every implementation this CPU can run, the dispatching one first.
std::vector<RleImplementation> rle_implementations() {
    std::vector<RleImplementation> all = {{"dispatch", rle_expand}, {"portable", detail::rle_expand_portable}};
#ifdef VRAX_RLE_AVX512
    if (cpu_features().avx512bw) all.push_back({"avx512", detail::rle_expand_avx512});
#endif
    return all;
}

TEST(RleExpandFast, MatchesThePlainExpansion) {
    for (const RleImplementation& impl : rle_implementations()) {
        SCOPED_TRACE(impl.name);
        std::mt19937 random(5);
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE(round);
            Bytes in;
            const unsigned longest_stretch = round % 4 == 0 ? 300 : 40;
            while (in.size() < 3000) {
                const unsigned kind = random() % 8;
                if (kind < 3) {
                    for (unsigned k = random() % longest_stretch; k > 0; --k) {
                        const auto b = static_cast<std::uint8_t>(random());
                        in.push_back(b == 0x90 ? 0x91 : b);
                    }
                } else if (kind == 3) {
                    in.insert(in.end(), {0x90, 0x00});
                } else if (kind < 7) {
                    in.insert(in.end(), {0x90, static_cast<std::uint8_t>(1 + random() % (kind == 6 ? 254 : 20)),
                                         static_cast<std::uint8_t>(random())});
                } else {
                    const unsigned count = random() % 5 == 0 ? 0 : random() % 600;
                    in.insert(in.end(), {0x90, 0xFF, static_cast<std::uint8_t>(random()),
                                         static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
                }
            }
            if (round % 5 == 1) in.resize(random() % in.size());
            const auto length = static_cast<std::uint16_t>(random() % 6000);
            Bytes fast(8000, 0xA5), plain(8000, 0xA5);
            const DecodeResult expected = plain_rle(in, plain, length);
            std::uint16_t sum = 0;
            ASSERT_EQ(impl.expand(in.data(), in.size(), fast.data(), length, round % 2 ? &sum : nullptr), expected);
            ASSERT_EQ(fast, plain);
            if (round % 2 != 0 && expected == VRAX_OK) {
                unsigned plain_sum = 0;
                for (std::size_t i = 0; i < length; ++i) plain_sum += plain[i];
                ASSERT_EQ(sum, plain_sum % 65536) << "the sum of the bytes produced";
            }
        }
    }
}

}  // namespace
}  // namespace vrax
