#pragma once
// A fixture for the window decoders: the three work buffers at their real
// sizes, so that the sanitizer build catches any access outside them.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"

namespace vrax::test {

template <unsigned WINDOW_SIZE>
class WindowDecoderTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        start_archive(*decoders);
    }
    // The decoder under test, on the fixture's buffers.
    virtual DecodeResult run(std::uint16_t length) = 0;

    // Decodes `data` placed at the start of a zero packed buffer; returns the
    // first `produced` output bytes.
    Bytes decode(const Bytes& data, std::uint16_t length, std::size_t produced) {
        std::fill(packed.begin(), packed.end(), 0);
        std::copy(data.begin(), data.end(), packed.begin());
        EXPECT_EQ(run(length), VRAX_OK);
        return Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    // Round `round` of a damage sweep into the packed buffer: noise in even
    // rounds, `coded` with twenty flipped bits in odd ones.
    void load_damaged(const Bytes& coded, int round, std::mt19937& random, std::uint32_t noise_seed) {
        Bytes data = round % 2 == 0 ? sample_bytes(TRACK_BUFFER_SIZE, noise_seed + round) : coded;
        for (int flip = 0; flip < 20 && round % 2 == 1; ++flip)
            data[random() % data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        data.resize(TRACK_BUFFER_SIZE, 0);
        std::copy(data.begin(), data.end(), packed.begin());
    }
    Bytes window() const { return Bytes(history().begin(), history().begin() + WINDOW_SIZE); }

    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    DecoderState& state = decoders->state;
    // The history as the decoders find it.
    std::array<std::uint8_t, HISTORY_SIZE>& history() const { return settled_history(*decoders); }
    Bytes packed = Bytes(TRACK_BUFFER_SIZE, 0);
    Bytes output = Bytes(UNPACKED_BUFFER_SIZE, 0);
};

}  // namespace vrax::test
