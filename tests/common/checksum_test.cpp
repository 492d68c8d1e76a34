/*
 * Checks the 16-bit CRC and the 16-bit byte sum against plain references that take one byte at a
 * time. The early tests use the public functions with known values; the later ones loop over lists
 * of implementations, built at run time from what the CPU supports, and give each the same data.
 * The CRC reference reads the library's own first table, so the tests with fixed numbers are what
 * ties both to the right polynomial.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/checksum.h"
#include "common/checksum_impl.h"
#include "common/cpu_features.h"
#include "support/archive_builder.h"

namespace vrax {
namespace {

// The reference for the CRC tests. It uses only the first table and accepts a start value, so it
// can also check runs that continue an earlier CRC.
std::uint16_t crc16_bytewise(const std::uint8_t* p, std::size_t n, std::uint16_t c = 0) {
    while (n--) c = static_cast<std::uint16_t>((c >> 8) ^ crc16_tables[0][(c ^ *p++) & 0xFF]);
    return c;
}

TEST(Crc16, CheckValueAndEmpty) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xBB3D is the published check value of CRC-16/ARC for the text "123456789".
    EXPECT_EQ(crc16(digits, 9), 0xBB3D);
    EXPECT_EQ(crc16(digits, 0), 0);
}

TEST(Crc16, TableFollowsPolynomial) {
    EXPECT_EQ(crc16_tables[0][0], 0x0000);
    // Entry 1 is the value 1 after eight steps of the reflected polynomial 0xA001: each step
    // shifts right and, if a one fell out, XORs. It runs 0xA001, 0xF001, 0xD801 and so on to
    // 0xC0C1.
    EXPECT_EQ(crc16_tables[0][1], 0xC0C1);
    EXPECT_EQ(crc16_tables[0][255], 0x4040);
}

TEST(Crc16, SlicedEqualsBytewiseAtEveryLengthAndSplit) {
    const auto data = test::sample_bytes(200, 7);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        ASSERT_EQ(crc16(data.data(), n), crc16_bytewise(data.data(), n)) << n;
        // A third of the length despite the name: 200 bytes are split into 66 and 134, so the two
        // pieces usually differ in length and alignment.
        const std::size_t half = n / 3;
        ASSERT_EQ(crc16_update(crc16(data.data(), half), data.data() + half, n - half),
                  crc16_bytewise(data.data(), n));
    }
}

TEST(Sum16, WrapsModulo65536) {
    const std::vector<std::uint8_t> ones(300, 0xFF);
    EXPECT_EQ(sum16(ones.data(), 0), 0);
    // 300 * 255 is 76500, which wraps once to 10964.
    EXPECT_EQ(sum16(ones.data(), 300), (300 * 255) % 65536);
    const std::vector<std::uint8_t> many(32000, 0xFF);
    EXPECT_EQ(sum16(many.data(), many.size()), (32000u * 255u) % 65536u);
}

using CrcFunction = std::uint16_t (*)(std::uint16_t, const std::uint8_t*, std::size_t);
struct CrcImplementation {
    const char* name;
    CrcFunction update;
};

// Every implementation this CPU can run, the dispatching one first.
std::vector<CrcImplementation> crc_implementations() {
    // These two are present in every build; the dispatching one may end up in the same code as a
    // later entry.
    std::vector<CrcImplementation> all = {{"dispatch", crc16_update}, {"portable", detail::crc16_update_portable}};
#ifdef VRAX_CRC16_CLMUL
    const detail::Crc16Kernel kernel = detail::crc16_kernel();
    // The comparisons rely on the kernel values rising with ability: a CPU that reports the
    // AVX-512 kernel also gets the two lesser ones tested.
    if (kernel >= detail::CRC16_CLMUL) all.push_back({"clmul", detail::crc16_update_clmul});
    if (kernel >= detail::CRC16_VPCLMUL_AVX2) all.push_back({"vpclmul-avx2", detail::crc16_update_vpclmul_avx2});
    if (kernel >= detail::CRC16_VPCLMUL_AVX512) all.push_back({"vpclmul-avx512", detail::crc16_update_vpclmul_avx512});
#endif
    return all;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(Crc16, EveryImplementationGivesTheCheckValue) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (const auto& impl : crc_implementations()) {
        EXPECT_EQ(impl.update(0, digits, 9), 0xBB3D) << impl.name;
        EXPECT_EQ(impl.update(0, digits, 0), 0) << impl.name;
        // With no input the start value must come back unchanged; a zero start alone could not
        // tell this from a function that returns 0.
        EXPECT_EQ(impl.update(0x1234, digits, 0), 0x1234) << impl.name;
    }
}

TEST(Crc16, EveryImplementationMatchesBytewiseAtEveryShortLength) {
    const auto data = random_bytes(600, 11);
    std::mt19937 rng(12);
    for (const auto& impl : crc_implementations())
        for (std::size_t n = 0; n <= data.size(); ++n) {
            // A new start value for each length, so that folding it into the first block is tested
            // as well.
            const auto start = static_cast<std::uint16_t>(rng());
            ASSERT_EQ(impl.update(start, data.data(), n), crc16_bytewise(data.data(), n, start))
                << impl.name << " length " << n << " start " << start;
        }
}

TEST(Crc16, EveryImplementationMatchesBytewiseAtRandomLengthsAndEveryAlignment) {
    // 16 spare bytes let the longest run, 32000, begin at offset 15 and still end inside the
    // buffer.
    const auto data = random_bytes(32000 + 16, 21);
    std::mt19937 rng(22);
    std::uniform_int_distribution<std::size_t> length(0, 32000);
    for (const auto& impl : crc_implementations())
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t n : {length(rng), length(rng), length(rng), std::size_t(11264), std::size_t(32000)}) {
                const auto start = static_cast<std::uint16_t>(rng());
                const std::uint8_t* p = data.data() + offset;
                ASSERT_EQ(impl.update(start, p, n), crc16_bytewise(p, n, start))
                    << impl.name << " offset " << offset << " length " << n;
            }
}

TEST(Crc16, ContinuesAcrossLongPiecesAndCancelsWithItsOwnValue) {
    auto data = random_bytes(20000, 31);
    std::mt19937 rng(32);
    for (const auto& impl : crc_implementations())
        for (int round = 0; round < 20; ++round) {
            // Gives lengths from 64 to 19997, which stays inside the 20000 bytes.
            const std::size_t n = 64 + rng() % (data.size() - 64 - 2);
            // Can be 0 or n, so one of the two pieces may be empty.
            const std::size_t split = rng() % (n + 1);
            const std::uint16_t whole = impl.update(0, data.data(), n);
            ASSERT_EQ(impl.update(impl.update(0, data.data(), split), data.data() + split, n - split), whole)
                << impl.name << " length " << n << " split " << split;
            // Appending the CRC low byte first leaves a remainder of zero.
            std::vector<std::uint8_t> sealed(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            sealed.push_back(static_cast<std::uint8_t>(whole));
            // The low byte makes the table index 0 and leaves whole >> 8; the high byte then
            // cancels that too, and the result is 0.
            sealed.push_back(static_cast<std::uint8_t>(whole >> 8));
            ASSERT_EQ(impl.update(0, sealed.data(), sealed.size()), 0) << impl.name << " length " << n;
        }
}

std::uint16_t sum16_reference(const std::uint8_t* p, std::size_t n) {
    // Wide enough to add up without wrapping; the reduction happens once, at the end, so no lane
    // or carry trick is shared with the tested code.
    std::uint64_t s = 0;
    while (n--) s += *p++;
    return static_cast<std::uint16_t>(s % 65536);
}

using SumFunction = std::uint16_t (*)(const std::uint8_t*, std::size_t);
using CopySumFunction = std::uint16_t (*)(std::uint8_t*, const std::uint8_t*, std::size_t);
struct SumImplementation {
    const char* name;
    SumFunction sum;
    CopySumFunction copy_sum;  // the copying one of the same width
};

// The copy of the portable sum is a plain copy and its sum.
std::uint16_t copy_sum16_portable(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::copy(from, from + n, to);
    return detail::sum16_portable(from, n);
}

// Every implementation this CPU can run, the dispatching one first.
std::vector<SumImplementation> sum_implementations() {
    // Each sum is paired with a copying function, so one loop can test both against the same
    // reference.
    std::vector<SumImplementation> all = {{"dispatch", sum16, copy_sum16},
                                          {"portable", detail::sum16_portable, copy_sum16_portable},
                                          {"vector", detail::sum16_vector, detail::copy_sum16_vector}};
#ifdef VRAX_CRC16_CLMUL
    // The build macro says that the function exists, the CPU check that it can run here; both are
    // needed.
    if (cpu_features().avx2) all.push_back({"avx2", detail::sum16_avx2, detail::copy_sum16_avx2});
#endif
    return all;
}

// Both the sum and the copying sum, which also copies exactly the bytes
// asked for and none behind them.
TEST(Sum16, EveryImplementationMatchesReferenceAtEveryShortLengthAndAlignment) {
    const auto data = random_bytes(600 + 16, 41);
    for (const auto& impl : sum_implementations())
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t n = 0; n + offset <= data.size() && n <= 600; ++n) {
                const std::uint8_t* p = data.data() + offset;
                ASSERT_EQ(impl.sum(p, n), sum16_reference(p, n)) << impl.name << " offset " << offset << " length " << n;
                // The destination has the same offset as the source, and one extra byte of 0xA5
                // behind the copy reveals a store that runs past the end.
                std::vector<std::uint8_t> copy(n + offset + 1, 0xA5);
                ASSERT_EQ(impl.copy_sum(copy.data() + offset, p, n), sum16_reference(p, n))
                    << impl.name << " offset " << offset << " length " << n;
                ASSERT_TRUE(std::equal(p, p + n, copy.begin() + static_cast<std::ptrdiff_t>(offset))) << impl.name;
                ASSERT_EQ(copy[n + offset], 0xA5) << impl.name << " wrote behind the copy";
            }
}

// All bytes at 0xFF make partial sums grow as fast as they can, so an implementation that widens
// its lanes too late gives a wrong result.
TEST(Sum16, LargeBuffersOfFFDoNotOverflowLanes) {
    const std::vector<std::uint8_t> ones((1u << 20) + 16, 0xFF);
    std::vector<std::uint8_t> copy(ones.size());
    for (const auto& impl : sum_implementations())
        for (std::size_t n : {std::size_t(32000), std::size_t(11264 * 80), std::size_t(1) << 20})
            for (std::size_t offset : {0u, 1u, 7u, 15u}) {
                // For 32000 bytes this is 33536, for 901120 it is 16384, and for 1 << 20 the sum
                // is a multiple of 65536 and wraps to 0.
                const auto expected = static_cast<std::uint16_t>((n * 255u) % 65536u);
                EXPECT_EQ(impl.sum(ones.data() + offset, n), expected) << impl.name << " " << n << " at " << offset;
                // The copy goes to the start of the buffer whatever the source offset, so source
                // and destination are aligned differently here, unlike in the test above.
                EXPECT_EQ(impl.copy_sum(copy.data(), ones.data() + offset, n), expected) << impl.name << " " << n;
            }
}

}  // namespace
}  // namespace vrax
