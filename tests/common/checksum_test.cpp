#include <gtest/gtest.h>

#include "common/checksum.h"
#include "support/archive_builder.h"

namespace vrax {
namespace {

std::uint16_t crc16_bytewise(const std::uint8_t* p, std::size_t n) {
    std::uint16_t c = 0;
    while (n--) c = static_cast<std::uint16_t>((c >> 8) ^ crc16_tables[0][(c ^ *p++) & 0xFF]);
    return c;
}

TEST(Crc16, CheckValueAndEmpty) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16(digits, 9), 0xBB3D);
    EXPECT_EQ(crc16(digits, 0), 0);
}

TEST(Crc16, TableFollowsPolynomial) {
    EXPECT_EQ(crc16_tables[0][0], 0x0000);
    EXPECT_EQ(crc16_tables[0][1], 0xC0C1);
    EXPECT_EQ(crc16_tables[0][255], 0x4040);
}

TEST(Crc16, SlicedEqualsBytewiseAtEveryLengthAndSplit) {
    const auto data = test::sample_bytes(200, 7);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        ASSERT_EQ(crc16(data.data(), n), crc16_bytewise(data.data(), n)) << n;
        const std::size_t half = n / 3;
        ASSERT_EQ(crc16_update(crc16(data.data(), half), data.data() + half, n - half),
                  crc16_bytewise(data.data(), n));
    }
}

TEST(Sum16, WrapsModulo65536) {
    const std::vector<std::uint8_t> ones(300, 0xFF);
    EXPECT_EQ(sum16(ones.data(), 0), 0);
    EXPECT_EQ(sum16(ones.data(), 300), (300 * 255) % 65536);
    const std::vector<std::uint8_t> many(32000, 0xFF);
    EXPECT_EQ(sum16(many.data(), many.size()), (32000u * 255u) % 65536u);
}

}  // namespace
}  // namespace vrax
