// Damaged tracks of every mode, with their CRCs made right again so that
// they reach the decoders: each ends with a result code, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/decode_result.h"
#include "vrax/vrax.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// High byte first: 0x1234 is stored as 0x12, 0x34.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Offsets of the track headers of an archive.
std::vector<std::size_t> track_offsets(const Bytes& a) {
    std::vector<std::size_t> offsets;
    // The walk starts after the 56-byte archive header and steps over 20 header bytes plus the
    // packed length in bytes 6 and 7. A first track with length bytes 0x0B 0xB8 (3000) puts the
    // next header at 3076. It stops at the first block without the TR mark.
    for (std::size_t at = 56; at + 20 <= a.size() && a[at] == 'T' && a[at + 1] == 'R';) {
        offsets.push_back(at);
        at += 20 + (static_cast<std::size_t>(a[at + 6]) << 8 | a[at + 7]);
    }
    return offsets;
}

// Rewrites the track at `at` with new packed data, DCRC and HCRC made right.
Bytes replace_track_data(const Bytes& a, std::size_t at, const Bytes& data) {
    // Taken from the original, since the length field in the copy is overwritten before the tail
    // after the old data is located.
    const std::size_t old_length = static_cast<std::size_t>(a[at + 6]) << 8 | a[at + 7];
    Bytes out(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(at + 20));
    put16(out, at + 6, static_cast<std::uint16_t>(data.size()));
    put16(out, at + 16, crc16_of(data));
    // Comes after the new length and data CRC are in place, because the header CRC covers both
    // fields.
    fix_track_header_crc(out, at);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(at + 20 + old_length), a.end());
    return out;
}

// Returns just the result code. The image is freed on failure too, as a failed call can still hand
// back the tracks before the damage.
int unpack(vrax_session* session, const Bytes& archive) {
    unsigned char* image = nullptr;
    std::size_t size = 0;
    const int rc = vrax_unpack(session, archive.data(), archive.size(), nullptr, &image, &size);
    vrax_free(image);
    return rc;
}

class CorruptTracks : public ::testing::TestWithParam<const char*> {};

TEST_P(CorruptTracks, EndWithAResultCode) {
    const fs::path path = fs::path(VRAX_CORPUS_DIR) / GetParam();
    if (!fs::exists(path)) GTEST_SKIP() << "no sample corpus at " << VRAX_CORPUS_DIR;
    const Bytes archive = read_file(path.string());
    const auto offsets = track_offsets(archive);
    // The rounds below damage the tracks at indexes 1 to 3.
    ASSERT_GE(offsets.size(), 4u);
    // One session for all, as the carried state would be.
    const std::unique_ptr<vrax_session, void (*)(vrax_session*)> run(vrax_session_new(), vrax_session_free);
    ASSERT_EQ(unpack(run.get(), archive), VRAX_OK);

    // A fixed seed gives the same damage on every run. The shift drops the low bits, which repeat
    // after short periods in such a generator.
    std::uint32_t seed = 1;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int failures = 0;
    for (int round = 0; round < 24; ++round) {
        // Three tracks against four kinds of damage: 24 rounds meet each of the 12 pairs twice.
        // Round 5 flips a bit in the track at index 3.
        const std::size_t at = offsets[1 + round % 3];
        const std::size_t length = static_cast<std::size_t>(archive[at + 6]) << 8 | archive[at + 7];
        Bytes data(archive.begin() + static_cast<std::ptrdiff_t>(at + 20),
                   archive.begin() + static_cast<std::ptrdiff_t>(at + 20 + length));
        switch (round % 4) {
            case 0:  // cut short
                // The new length runs from 0 up to the full length, so a round may leave the data
                // whole.
                data.resize(random() % (data.size() + 1));
                break;
            case 1:  // one bit flipped
                data[random() % data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2:  // a stretch of noise
                // At most 64 bytes, fewer near the end: a start at 990 of 1000 changes 10.
                for (std::size_t k = random() % data.size(), n = 0; k < data.size() && n < 64; ++k, ++n)
                    data[k] = static_cast<std::uint8_t>(random());
                break;
            default:  // all noise
                for (auto& b : data) b = static_cast<std::uint8_t>(random());
                break;
        }
        // Each round damages the intact archive afresh, so only the session's state carries over
        // between rounds.
        const int rc = unpack(run.get(), replace_track_data(archive, at, data));
        // A CRC result would mean the damage was stopped before it reached a decoder, so it fails
        // here too.
        EXPECT_TRUE(rc == VRAX_OK || rc == VRAX_CHECKSUM || rc == VRAX_UNPACK_ERROR) << "round " << round << ": " << int(rc);
        failures += rc != VRAX_OK;
    }
    // Leaves room for 6 of the 24 rounds to unpack without an error.
    EXPECT_GE(failures, 18) << "damage should mostly be caught";
}

INSTANTIATE_TEST_SUITE_P(EveryMode, CorruptTracks,
                         ::testing::Values("disk_simple.dms", "disk_quick.dms", "disk_medium.dms", "disk_deep.dms",
                                           "disk_heavy1.dms", "disk_heavy2.dms", "disk_heavy1_rle.dms",
                                           "mixed_modes_random.dms"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so the
                             // name is cut at the dot: disk_deep.dms becomes disk_deep.
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace vrax::test
