// Damaged copies of valid archives of every mode: every point where the
// archive may be cut short, and a fixed set of bit flips in the headers and
// in the packed data (with and without the checksums made right again, so
// that the decoders meet the damage too). Each run must end in one of the
// codes that a damaged archive can give, with its message, and leave no
// memory behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "archive/format.h"
#include "common/decode_result.h"
#include "cli/command.h"
#include "vrax/vrax.h"
#include "cli/messages.h"
#include "support/archive_builder.h"
#include "support/encoders.h"

namespace vrax::test {
namespace {

constexpr std::size_t TRACK_SIZE = 3000;

// The results a damaged archive may give.
const std::set<vrax_result> DAMAGE_RESULTS = {
    VRAX_OK,           VRAX_NOT_DMS,       VRAX_SHORT_READ,   VRAX_HEADER_CRC,    VRAX_NO_TRACK_HEADER,
    VRAX_TRACK_TOO_BIG, VRAX_TRACK_HEADER_CRC, VRAX_TRACK_DATA_CRC, VRAX_CHECKSUM, VRAX_UNPACK_ERROR,
    VRAX_UNKNOWN_MODE, VRAX_ENCRYPTED,     VRAX_BAD_PASSWORD, VRAX_FMS_ARCHIVE};

// Items for the DEEP and HEAVY coders: letters, and copies of what came
// before, so that the bytes hold no run-length marker.
template <typename Coder>
void put_items(Coder& coder, std::size_t size, std::size_t reach, std::mt19937& random,
               std::function<std::size_t()> track_size) {
    while (track_size() < size) {
        const std::size_t left = size - track_size();
        if (random() % 3 != 0 || left < 3 || reach == 0) {
            coder.literal(static_cast<std::uint8_t>('a' + random() % 8));
            reach = reach + 1;
            continue;
        }
        const unsigned length = static_cast<unsigned>(std::min<std::size_t>(3 + random() % 20, left));
        const unsigned distance = static_cast<unsigned>(random() % std::min<std::size_t>(reach, 2000));
        coder.match(length, distance);
        reach += length;
    }
}

Bytes window_mode_archive(std::uint8_t Cmode) {
    std::mt19937 random(Cmode);
    Bytes archive = make_archive_header({.highest_track = 1, .compression_mode = Cmode});
    QuickEncoder quick;
    MediumEncoder medium;
    for (std::int16_t number = 0; number < 2; ++number) {
        const Bytes plain = sample_bytes(TRACK_SIZE, 70u + number, true);
        const Bytes runs = rle_encode(plain);
        const Bytes coded = Cmode == 2 ? quick.encode(runs, random) : medium.encode(runs, random);
        archive = concat({archive, coded_track(number, coded, runs.size(), plain, Cmode, 0x01)});
    }
    return archive;
}

Bytes deep_archive() {
    std::mt19937 random(4);
    Bytes archive = make_archive_header({.highest_track = 1, .compression_mode = 4});
    DeepEncoder deep;
    std::size_t reach = 0;
    for (std::int16_t number = 0; number < 2; ++number) {
        deep.start_track();
        put_items(deep, TRACK_SIZE, reach, random, [&] { return deep.track().size(); });
        reach += TRACK_SIZE;
        const Bytes coded = deep.finish();
        archive = concat({archive, coded_track(number, coded, TRACK_SIZE, deep.track(), 4, 0x01)});
    }
    return archive;
}

Bytes heavy_archive(bool second_variant) {
    std::mt19937 random(second_variant ? 6 : 5);
    const std::uint8_t Cmode = second_variant ? 6 : 5;
    Bytes archive = make_archive_header({.highest_track = 1, .compression_mode = Cmode});
    // Complete codes: 508 literals of 9 bits and two of 8; positions of 3 and 4 bits.
    Lengths literal(510, 9);
    literal[0x61] = literal[0x62] = 8;
    Lengths position(second_variant ? 15 : 14, 4);
    position[0] = 3;
    if (!second_variant) position[1] = 3;
    HeavyEncoder heavy;
    heavy.set_codes(literal, position);
    for (std::int16_t number = 0; number < 2; ++number) {
        heavy.start_track(second_variant);
        if (number == 0) {
            put_literal_list(heavy.bits, literal);
            put_position_list(heavy.bits, position);
        }
        put_items(heavy, TRACK_SIZE, heavy.total(), random, [&] { return heavy.track_size(); });
        const std::uint8_t Cflag = number == 0 ? 0x03 : 0x01;  // the first track brings the lists
        archive = concat({archive, coded_track(number, heavy.bits.bytes(), TRACK_SIZE, heavy.track(), Cmode, Cflag)});
    }
    return archive;
}

struct Sample {
    const char* name;
    Bytes archive;
    const char* password = nullptr;
};

Bytes encrypted_archive(const char* password) {
    std::uint16_t key = key_of(password);
    return concat({make_archive_header({.info_flags = 0x0002, .highest_track = 1, .compression_mode = 1}),
                   encrypted_track(0, sample_bytes(TRACK_SIZE, 8, true), key, 1),
                   encrypted_track(1, sample_bytes(TRACK_SIZE, 9), key)});
}

std::vector<Sample> samples() {
    return {{"nocomp", concat({make_archive_header({.highest_track = 1}), stored_track(0, sample_bytes(TRACK_SIZE, 1)),
                               stored_track(1, sample_bytes(TRACK_SIZE, 2))})},
            {"simple", concat({make_archive_header({.highest_track = 1, .compression_mode = 1}),
                               stored_track(0, sample_bytes(TRACK_SIZE, 3, true), 1),
                               stored_track(1, Bytes(TRACK_SIZE, 0x90), 1)})},
            {"quick", window_mode_archive(2)},
            {"medium", window_mode_archive(3)},
            {"deep", deep_archive()},
            {"heavy1", heavy_archive(false)},
            {"heavy2", heavy_archive(true)},
            {"encrypted", encrypted_archive("secret"), "secret"}};
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

class Sweep : public ::testing::Test {
protected:
    // One archive through t or u.
    vrax_result run(const Bytes& bytes, Command command, const char* password = nullptr) {
        const vrax_options options{sizeof(vrax_options), password, 0, 0};
        if (command == CMD_TEST) return static_cast<vrax_result>(vrax_test(session, bytes.data(), bytes.size(), &options));
        unsigned char* image = nullptr;
        std::size_t size = 0;
        const int rc = vrax_unpack(session, bytes.data(), bytes.size(), &options, &image, &size);
        vrax_free(image);
        return static_cast<vrax_result>(rc);
    }
    // The result must be one a damaged archive can give, and have its message.
    void expect_damage_result(const Bytes& bytes, const char* password, const std::string& what) {
        for (const Command command : {CMD_TEST, CMD_UNPACK}) {
            const vrax_result rc = run(bytes, command, password);
            ASSERT_TRUE(DAMAGE_RESULTS.count(rc)) << what << " gave " << rc;
            if (rc == VRAX_OK || messages.count(rc)) continue;
            ::testing::internal::CaptureStderr();
            report_result(rc, "A.dms", "A.adf");
            const std::string message = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(message, "") << rc;
            EXPECT_EQ(message.find("internal error"), std::string::npos) << message;
            messages.insert(rc);
        }
    }
    void SetUp() override {
        // The allocator keeps a little of what the first runs used.
        for (int i = 0; i < 8; ++i) run(samples()[0].archive, i % 2 == 0 ? CMD_TEST : CMD_UNPACK);
        heap_at_start = heap_in_use();
    }
    void TearDown() override {
        // Every run gives back what it took: thousands of them leave the heap
        // as it was, give or take the C library's own bookkeeping. (Leaks as
        // such show in the sanitizer build.)
        EXPECT_LT(heap_in_use(), heap_at_start + 64 * 1024);
        vrax_session_free(session);
    }

    vrax_session* session = vrax_session_new();
    std::set<vrax_result> messages;
    std::size_t heap_at_start = 0;
};

TEST_F(Sweep, ValidArchivesOfEveryModeUnpack) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(run(s.archive, CMD_TEST, s.password), VRAX_OK);
        EXPECT_EQ(run(s.archive, CMD_UNPACK, s.password), VRAX_OK);
    }
}

TEST_F(Sweep, EveryTruncationEndsInADefinedResult) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        for (std::size_t cut = 0; cut < s.archive.size(); ++cut)
            expect_damage_result(Bytes(s.archive.begin(), s.archive.begin() + static_cast<long>(cut)),
                                 s.password, "cut at " + std::to_string(cut));
    }
}

TEST_F(Sweep, BitFlipsEndInADefinedResult) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        // Every bit of the archive header and of each track header, and one
        // bit in every 7th packed byte; packed-data flips once more with
        // DCRC and HCRC made right, so that the decoder reads the damage.
        std::vector<std::pair<std::size_t, bool>> flips;  // bit, checksums repaired
        for (std::size_t bit = 0; bit < ARCHIVE_HEADER_SIZE * 8; ++bit) flips.push_back({bit, false});
        for (std::size_t at = ARCHIVE_HEADER_SIZE; at + TRACK_HEADER_SIZE <= s.archive.size();) {
            const TrackHeader t = parse_track_header(&s.archive[at]);
            for (std::size_t bit = 0; bit < TRACK_HEADER_SIZE * 8; ++bit) flips.push_back({at * 8 + bit, false});
            const std::size_t data = at + TRACK_HEADER_SIZE;
            for (std::size_t i = 0; i < t.Plength; i += 7) {
                flips.push_back({(data + i) * 8 + i % 8, false});
                flips.push_back({(data + i) * 8 + i % 8, true});
            }
            at = data + t.Plength;
        }
        for (const auto& [bit, repaired] : flips) {
            Bytes damaged = s.archive;
            damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            if (repaired) {
                // Find the track the bit is in and make its CRCs right again.
                for (std::size_t at = ARCHIVE_HEADER_SIZE; at + TRACK_HEADER_SIZE <= damaged.size();) {
                    const TrackHeader t = parse_track_header(&damaged[at]);
                    const std::size_t data = at + TRACK_HEADER_SIZE;
                    if (bit / 8 >= data && bit / 8 < data + t.Plength) {
                        const std::uint16_t dcrc = crc16_of(Bytes(damaged.begin() + static_cast<long>(data),
                                                                  damaged.begin() + static_cast<long>(data + t.Plength)));
                        damaged[at + 16] = static_cast<std::uint8_t>(dcrc >> 8);
                        damaged[at + 17] = static_cast<std::uint8_t>(dcrc);
                        fix_track_header_crc(damaged, at);
                        break;
                    }
                    at = data + t.Plength;
                }
            }
            expect_damage_result(damaged, s.password, "bit " + std::to_string(bit) + (repaired ? " repaired" : ""));
        }
    }
}

}  // namespace
}  // namespace vrax::test
