#pragma once
// A window decoder and the plain decoder of the format side by side, started
// from the same random window: each track is decoded by both and the whole
// output buffer, the mode's window position and the history compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/types.h"
#include "decoders/decoders.h"
#include "support/reference_window_decoders.h"

namespace vrax::test {

struct WindowMode {
    DecodeResult (*decode)(Decoders&, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint16_t);
    void (*reference)(ReferenceWindow&, const std::vector<std::uint8_t>&, std::uint16_t, std::vector<std::uint8_t>&);
    std::uint16_t DecoderState::*position;
    std::uint16_t ReferenceWindow::*reference_position;
};

inline constexpr WindowMode QUICK_MODE{quick_decode, reference_quick, &DecoderState::quick_pos,
                                       &ReferenceWindow::quick_pos};
inline constexpr WindowMode MEDIUM_MODE{medium_decode, reference_medium, &DecoderState::medium_pos,
                                        &ReferenceWindow::medium_pos};

// Bytes of the output buffer that the track must leave as they were.
inline constexpr std::uint8_t UNTOUCHED = 0xC3;

struct WindowPair {
    using Bytes = std::vector<std::uint8_t>;

    WindowMode mode;
    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    ReferenceWindow reference;
    Bytes output = Bytes(UNPACKED_BUFFER_SIZE);

    WindowPair(const WindowMode& m, std::uint32_t seed) : mode(m) {
        start_archive(*decoders);
        std::mt19937 random(seed);
        for (unsigned i = 0; i < HISTORY_SIZE; ++i)
            settled_history(*decoders)[i] = reference.history[i] = static_cast<std::uint8_t>(random());
    }

    void start_at(std::uint16_t pos) { decoders->state.*mode.position = reference.*mode.reference_position = pos; }

    // One track of `length` bytes from `packed` (padded to the whole buffer).
    void decode(Bytes packed, std::uint16_t length) {
        packed.resize(TRACK_BUFFER_SIZE, 0);
        std::fill(output.begin(), output.end(), UNTOUCHED);
        ASSERT_EQ(mode.decode(*decoders, packed.data(), packed.size(), output.data(), length), VRAX_OK);
        Bytes expected;
        mode.reference(reference, packed, length, expected);
        expected.resize(output.size(), UNTOUCHED);
        ASSERT_TRUE(std::equal(output.begin(), output.end(), expected.begin()))
            << "first difference at "
            << std::mismatch(output.begin(), output.end(), expected.begin()).first - output.begin();
        ASSERT_EQ(decoders->state.*mode.position, reference.*mode.reference_position);
        ASSERT_TRUE(std::equal(reference.history.begin(), reference.history.end(), settled_history(*decoders).begin()));
    }
};

}  // namespace vrax::test
