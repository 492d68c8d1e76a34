// The dispatch by mode and the reset rules shared by every mode.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "common/checksum.h"
#include "common/track_format.h"
#include "common/types.h"
#include "decoders/decoders.h"
#include "support/archive_builder.h"
#include "support/bit_writer.h"

namespace vrax {
namespace {

struct Fixture {
    std::unique_ptr<Decoders> decoders = std::make_unique<Decoders>();
    std::vector<std::uint8_t> packed = std::vector<std::uint8_t>(TRACK_BUFFER_SIZE, 0);
    std::vector<std::uint8_t> unpacked = std::vector<std::uint8_t>(UNPACKED_BUFFER_SIZE, 0);
    // The history as the decoders find it.
    std::array<std::uint8_t, HISTORY_SIZE>& history() const { return settled_history(*decoders); }

    Fixture() { start_archive(*decoders); }
    // Moves the state away from its start values so that a reset shows.
    void disturb() {
        auto& s = decoders->state;
        s.quick_pos = 1;
        s.medium_pos = 2;
        s.deep_pos = 3;
        s.heavy_pos = 4;
        s.deep_needs_init = false;
        std::fill(history().begin(), history().end(), 0x5A);
    }
    bool is_reset() const {
        const auto& s = decoders->state;
        for (std::size_t i = 0; i < HISTORY_CLEAR_SIZE; ++i)
            if (history()[i] != 0) return false;
        return s.quick_pos == 251 && s.medium_pos == 16318 && s.deep_pos == 16324 && s.heavy_pos == 0 &&
               s.deep_needs_init;
    }
};

TEST(ResetDecoders, KeepsTheHistoryTail) {
    Fixture f;
    f.disturb();
    reset_decoders(*f.decoders);
    EXPECT_TRUE(f.is_reset());
    for (std::size_t i = HISTORY_CLEAR_SIZE; i < 16384; ++i) ASSERT_EQ(f.history()[i], 0x5A) << i;
}

TEST(StartArchive, ClearsTheWholeHistoryAndResets) {
    Fixture f;
    f.disturb();
    start_archive(*f.decoders);
    EXPECT_TRUE(f.is_reset());
    for (std::size_t i = 0; i < HISTORY_SIZE; ++i) ASSERT_EQ(f.history()[i], 0) << i;
}

TEST(DecodeTrack, StoredModesFollowCflagForReset) {
    for (std::uint8_t mode : {0, 1}) {
        for (std::uint8_t cflag : {0x00, 0x01}) {
            Fixture f;
            f.disturb();
            std::fill(f.packed.begin(), f.packed.begin() + 3000, 0x41);
            EXPECT_EQ(decode_track(*f.decoders, f.packed, f.unpacked, 0, 3000, mode, cflag), VRAX_OK);
            EXPECT_EQ(f.unpacked[2999], 0x41);
            EXPECT_EQ(f.is_reset(), cflag == 0x00) << int(mode) << " " << int(cflag);
        }
    }
}

// The sum handed back is that of the Ulength bytes the track leaves in
// `unpacked`, whichever pass put them there: the copy of a stored track,
// the run-length expansion, or the copy back after the second pass; or in
// the packed buffer, when the caller takes the track where it lies.
TEST(DecodeTrack, SumIsThatOfTheTrackLeftInUnpacked) {
    const test::Bytes plain = test::sample_bytes(5003, 3);  // runs and odd lengths
    const test::Bytes coded = test::rle_encode(plain);
    // QUICK with literals only: a 1 bit, then the byte.
    const auto quick_literals = [](const test::Bytes& bytes) {
        test::BitWriter w;
        for (std::uint8_t b : bytes) w.put(0x100u | b, 9);
        return w.buffer();
    };
    struct Case {
        const char* what;
        std::uint8_t Cmode;
        test::Bytes packed;
        std::uint16_t Rlength, Ulength;
    };
    const Case cases[] = {
        {"NOCOMP", MODE_NOCOMP, plain, 0, 5003},
        {"NOCOMP, Ulength below what is stored", MODE_NOCOMP, plain, 0, 4001},
        {"SIMPLE", MODE_SIMPLE, coded, 0, 5003},
        {"QUICK, second pass", MODE_QUICK, quick_literals(coded), static_cast<std::uint16_t>(coded.size()), 5003},
        {"QUICK, 17 bytes: one vector step and a tail", MODE_QUICK, quick_literals(coded), 17, 17},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::copy(c.packed.begin(), c.packed.end(), f.packed.begin());
        std::uint16_t sum = 0;
        ASSERT_EQ(decode_track(*f.decoders, f.packed, f.unpacked, c.Rlength, c.Ulength, c.Cmode, 0x00, &sum), VRAX_OK)
            << c.what;
        ASSERT_TRUE(std::equal(f.unpacked.begin(), f.unpacked.begin() + c.Ulength, plain.begin())) << c.what;
        // The sum of Ulength bytes, not of those behind them.
        EXPECT_EQ(sum, sum16(f.unpacked.data(), c.Ulength)) << c.what;
        EXPECT_EQ(sum, test::sum16_of(test::Bytes(plain.begin(), plain.begin() + c.Ulength))) << c.what;

        // Taken where the last pass left it, the track and its sum are the same.
        Fixture g;
        std::copy(c.packed.begin(), c.packed.end(), g.packed.begin());
        std::uint16_t sum_in_place = 0;
        const std::uint8_t* where = nullptr;
        ASSERT_EQ(decode_track(*g.decoders, g.packed, g.unpacked, c.Rlength, c.Ulength, c.Cmode, 0x00, &sum_in_place,
                               &where),
                  VRAX_OK)
            << c.what;
        ASSERT_TRUE(where == g.packed.data() || where == g.unpacked.data()) << c.what;
        EXPECT_TRUE(std::equal(where, where + c.Ulength, plain.begin())) << c.what;
        EXPECT_EQ(sum_in_place, sum) << c.what;
    }
}

TEST(DecodeTrack, UnknownModeChangesNothing) {
    for (std::uint8_t mode : {7, 255}) {
        Fixture f;
        f.disturb();
        f.unpacked[0] = 0x77;
        EXPECT_EQ(decode_track(*f.decoders, f.packed, f.unpacked, 10, 10, mode, 0x00),
                  VRAX_UNKNOWN_MODE);
        EXPECT_FALSE(f.is_reset());
        EXPECT_EQ(f.unpacked[0], 0x77);
    }
}

TEST(DecodeTrack, RunOverflowIsAnErrorWithoutReset) {
    Fixture f;
    f.disturb();
    const std::uint8_t run[] = {0x90, 0x10, 0x41};  // 16 bytes into a track of 8
    std::copy(std::begin(run), std::end(run), f.packed.begin());
    EXPECT_EQ(decode_track(*f.decoders, f.packed, f.unpacked, 0, 8, 1, 0x00), VRAX_UNPACK_ERROR);
    EXPECT_FALSE(f.is_reset());
}

TEST(DecodeTrack, SecondPassOverflowIsAnErrorWithoutReset) {
    // QUICK literals 90 10 41 as intermediate data, then a run too long for Ulength 8.
    Fixture f;
    f.disturb();
    f.decoders->state.quick_pos = 251;
    // flag 1 + 8 bits per literal: 1 10010000 1 00010000 1 01000001 -> C8 44 30 40 (padded)
    const std::uint8_t bits[] = {0xC8, 0x44, 0x30, 0x40};
    std::copy(std::begin(bits), std::end(bits), f.packed.begin());
    EXPECT_EQ(decode_track(*f.decoders, f.packed, f.unpacked, 3, 8, 2, 0x00), VRAX_UNPACK_ERROR);
    EXPECT_FALSE(f.is_reset());
}

// Buffers smaller than a track needs are refused before anything is written:
// the packed buffer must take Ulength bytes where the track writes it (NOCOMP
// copies from it, the run-length pass writes into it), the unpacked buffer
// Ulength bytes, and for the window modes Rlength plus the last match's run.
TEST(DecodeTrack, BuffersTooSmallForTheTrackAreRefused) {
    struct Case {
        const char* what;
        std::uint8_t Cmode, Cflag;
        std::uint16_t Rlength, Ulength;
        std::size_t packed_size, unpacked_size;
        DecodeResult result;
    };
    const Case cases[] = {
        {"NOCOMP, packed short", MODE_NOCOMP, 0, 0, 3000, 2999, 3000, DECODE_BUFFER_TOO_SMALL},
        {"NOCOMP, unpacked short", MODE_NOCOMP, 0, 0, 3000, 3000, 2999, DECODE_BUFFER_TOO_SMALL},
        {"NOCOMP, exact", MODE_NOCOMP, 0, 0, 3000, 3000, 3000, VRAX_OK},
        {"SIMPLE, packed need not hold Ulength", MODE_SIMPLE, 0, 0, 3000, 10, 3000, VRAX_UNPACK_ERROR},
        {"QUICK, no room for the last match", MODE_QUICK, 0, 100, 100, 100, 100 + OUTPUT_SLACK - 1,
         DECODE_BUFFER_TOO_SMALL},
        {"QUICK, packed short for the run-length pass", MODE_QUICK, 0, 100, 100, 99, 100 + OUTPUT_SLACK,
         DECODE_BUFFER_TOO_SMALL},
        {"QUICK, exact", MODE_QUICK, 0, 100, 100, 100, 100 + OUTPUT_SLACK, VRAX_OK},
        {"HEAVY1 without run-length pass, packed may be short", MODE_HEAVY1, 0, 100, 100, 10, 100 + OUTPUT_SLACK,
         VRAX_OK},
        {"HEAVY2 with run-length pass, packed short", MODE_HEAVY2, CFLAG_RUN_LENGTH, 100, 100, 99,
         100 + OUTPUT_SLACK, DECODE_BUFFER_TOO_SMALL},
        {"unknown mode first", 7, 0, 100, 100, 0, 0, VRAX_UNKNOWN_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.disturb();
        // Zero packed bytes: QUICK matches of zeros, SIMPLE runs out of input.
        std::fill(f.packed.begin(), f.packed.end(), 0);
        if (c.Cmode == MODE_NOCOMP) std::fill(f.packed.begin(), f.packed.end(), 0x41);
        std::fill(f.unpacked.begin(), f.unpacked.end(), 0x77);
        const DecodeResult rc = decode_track(*f.decoders, std::span(f.packed).first(c.packed_size),
                                           std::span(f.unpacked).first(c.unpacked_size), c.Rlength, c.Ulength,
                                           c.Cmode, c.Cflag);
        EXPECT_EQ(rc, c.result);
        if (rc == DECODE_BUFFER_TOO_SMALL || rc == VRAX_UNKNOWN_MODE) {
            EXPECT_FALSE(f.is_reset());
            EXPECT_EQ(std::count(f.unpacked.begin(), f.unpacked.end(), 0x77),
                      static_cast<std::ptrdiff_t>(f.unpacked.size()));
        }
    }
}

}  // namespace
}  // namespace vrax
