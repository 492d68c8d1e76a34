// Whole archives through the archive reader, as a run of many archives would
// see them: one RunState for every input, so HEAVY tables and the last
// distance carry from one input to the next.
//
// Each input is read twice over: once as it is (t, then u), and once with
// its checksums made right, so that mutations get past the CRC checks and
// reach the decoders. The second copy's USUM fields come from decoding it
// exactly as u with the password will, on a copy of the run's state.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/decrypt.h"
#include "archive/format.h"
#include "archive/process.h"
#include "common/checksum.h"
#include "decoders/decoders.h"

using namespace vrax;

namespace {

constexpr char PASSWORD[] = "secret";

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

std::uint16_t password_key() {
    return crc16(reinterpret_cast<const std::uint8_t*>(PASSWORD), sizeof PASSWORD - 1);
}

// Rewrites DCRC, USUM and HCRC of every track, and the header CRC, the way
// the reader walks the archive: 56 header bytes, then 20-byte track headers
// each followed by Plength bytes, until something stops the walk.
void repair(std::vector<std::uint8_t>& a, const Decoders& run_decoders) {
    if (a.size() < ARCHIVE_HEADER_SIZE) return;
    put_be16(&a[54], crc16(&a[4], 50));
    const bool decrypt = (be16(&a[10]) & INFO_ENCRYPTED) != 0;
    std::uint16_t running_key = password_key();

    // The reader's three buffers and its decoder state, mirrored.
    static std::uint8_t* packed = static_cast<std::uint8_t*>(std::malloc(TRACK_BUFFER_SIZE));
    static std::uint8_t* unpacked = static_cast<std::uint8_t*>(std::malloc(UNPACKED_BUFFER_SIZE));
    static Decoders* shadow = new Decoders;
    std::memset(packed, 0, TRACK_BUFFER_SIZE);
    std::memset(unpacked, 0, UNPACKED_BUFFER_SIZE);
    *shadow = run_decoders;
    start_archive(*shadow);
    std::memcpy(packed, a.data(), ARCHIVE_HEADER_SIZE);

    std::size_t at = ARCHIVE_HEADER_SIZE;
    bool decoding = true;  // until a track fails to decode
    while (a.size() - at >= TRACK_HEADER_SIZE) {
        std::uint8_t* h = &a[at];
        if (!has_track_magic(h)) break;
        TrackHeader t = parse_track_header(h);
        if (t.Plength > TRACK_BUFFER_SIZE || t.Rlength > TRACK_BUFFER_SIZE || t.Ulength > TRACK_BUFFER_SIZE) {
            put_be16(h + 18, crc16(h, 18));
            break;
        }
        const std::size_t data_at = at + TRACK_HEADER_SIZE;
        if (a.size() - data_at < t.Plength) {
            put_be16(h + 18, crc16(h, 18));
            break;
        }
        put_be16(h + 16, crc16(&a[data_at], t.Plength));
        std::memcpy(packed, h, TRACK_HEADER_SIZE);
        std::memcpy(packed, &a[data_at], t.Plength);
        if (decrypt && t.track_number != FILEID_TRACK) decrypt_block(running_key, packed, t.Plength);
        if (decoding && static_cast<std::uint16_t>(t.track_number) <= 79 && t.Ulength > 2048) {
            if (decode_track(*shadow, {packed, TRACK_BUFFER_SIZE}, {unpacked, UNPACKED_BUFFER_SIZE}, t.Rlength, t.Ulength, t.Cmode, t.Cflag) == RC_OK)
                put_be16(h + 14, sum16(unpacked, t.Ulength));
            else
                decoding = false;
        }
        put_be16(h + 18, crc16(h, 18));
        at = data_at + t.Plength;
    }
}

RunState* run;
std::FILE* sink;

void feed(const std::uint8_t* data, std::size_t size, Command command, bool with_password) {
    if (size == 0) return;  // fmemopen refuses an empty buffer
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) std::abort();
    const ArchiveRequest request{command, VERBOSITY_QUIET, with_password ? password_key() : std::uint16_t{0},
                                 with_password};
    process_archive_stream(*run, in, "fuzz", sink, request);
    std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    run = new RunState;
    sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) std::abort();
    // Header views and text tracks go to the standard output.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
    ::close(null_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    feed(data, size, CMD_TEST, false);
    feed(data, size, CMD_UNPACK, false);

    std::vector<std::uint8_t> fixed(data, data + size);
    repair(fixed, run->decoders);
    feed(fixed.data(), fixed.size(), CMD_UNPACK, true);
    // Without the password, an encrypted archive must be refused before any
    // track is read; a plain one would only decode the same tracks again.
    if (fixed.size() > 11 && (be16(&fixed[10]) & INFO_ENCRYPTED) != 0) feed(fixed.data(), fixed.size(), CMD_UNPACK, false);
    feed(fixed.data(), fixed.size(), CMD_TEST, true);
    feed(fixed.data(), fixed.size(), CMD_VIEW_FULL, false);
    feed(fixed.data(), fixed.size(), CMD_SHOW_DIZ, true);
    feed(fixed.data(), fixed.size(), CMD_SHOW_BANNER, true);
    // d and b read enciphered text tracks as they stand when no password is given.
    feed(fixed.data(), fixed.size(), CMD_SHOW_DIZ, false);
    feed(fixed.data(), fixed.size(), CMD_SHOW_BANNER, false);
    return 0;
}
