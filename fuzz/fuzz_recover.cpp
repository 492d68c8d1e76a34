// The recovery walk on hostile input: it reads whatever it is given, in
// pieces of odd sizes, and must stay inside the input and its buffers, end in
// bounded time and give a result that holds together.
//
// Each input is walked as it is (check and image, with and without the
// password) and once more with the CRCs of its track headers made right, so
// that mutations reach the decoders and the placement.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/format.h"
#include "archive/recover.h"
#include "archive/recovery_messages.h"
#include "common/checksum.h"
#include "common/types.h"

using namespace vrax;

namespace {

constexpr char PASSWORD[] = "secret";

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::size_t step;  // piece sizes grow and wrap, from 1 byte on

    static std::size_t read(void* context, std::uint8_t* buffer, std::size_t wanted) {
        auto* s = static_cast<Source*>(context);
        s->step = s->step * 7 % 8191 + 1;
        std::size_t n = s->size - s->at;
        if (n > wanted) n = wanted;
        if (n > s->step) n = s->step;
        for (std::size_t i = 0; i < n; ++i) buffer[i] = s->data[s->at + i];
        s->at += n;
        return n;
    }
};

struct Tally {
    std::uint64_t input_size = 0;
    std::size_t problems = 0;
    std::uint64_t skipped = 0;
};

void on_problem(void* context, const Problem& p) {
    auto* tally = static_cast<Tally*>(context);
    ++tally->problems;
    if (p.kind == PROBLEM_SKIPPED_BYTES) tally->skipped += p.count;
    if (p.kind != PROBLEM_MISSING && p.offset >= tally->input_size) std::abort();
    char text[PROBLEM_TEXT_SIZE];
    if (format_problem(p, text, sizeof text) >= static_cast<int>(sizeof text)) std::abort();
}

Decoders* decoders;

void walk(const std::uint8_t* data, std::size_t size, bool build_image, bool with_password) {
    Source source{data, size, 0, size % 5};
    Tally tally;
    tally.input_size = size;
    RecoveryRequest request;
    request.build_image = build_image;
    request.password_given = with_password;
    request.password_key = crc16(reinterpret_cast<const std::uint8_t*>(PASSWORD), sizeof PASSWORD - 1);
    request.on_problem = on_problem;
    request.context = &tally;
    RecoveredImage result;
    const ResultCode rc = recover_archive(*decoders, ByteSource{&Source::read, &source}, request, result);
    if (result.problem_count != tally.problems || tally.skipped > size) std::abort();
    if (rc != RC_OK && rc != RC_RECOVERED) return;
    if (rc == RC_OK && tally.problems != 0) std::abort();
    if (result.lowest > result.highest || result.highest >= DISK_TRACK_COUNT) std::abort();
    if (result.damaged_count > result.highest - result.lowest + 1u) std::abort();
    if (result.track_size <= 2048 || result.track_size > TRACK_BUFFER_SIZE) std::abort();
    const std::size_t expected = static_cast<std::size_t>(result.highest - result.lowest + 1) * result.track_size;
    if (build_image ? result.size != expected : result.bytes != nullptr) std::abort();
}

// Makes the header CRC of every track the walk meets in a row right.
void repair(std::vector<std::uint8_t>& a) {
    if (a.size() < ARCHIVE_HEADER_SIZE) return;
    for (std::size_t at = ARCHIVE_HEADER_SIZE; at <= a.size() && a.size() - at >= TRACK_HEADER_SIZE;) {
        std::uint8_t* h = &a[at];
        if (!has_track_magic(h)) break;
        const std::uint16_t crc = crc16(h, 18);
        h[18] = static_cast<std::uint8_t>(crc >> 8);
        h[19] = static_cast<std::uint8_t>(crc);
        at += TRACK_HEADER_SIZE + parse_track_header(h).Plength;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    decoders = new Decoders;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk(data, size, false, false);
    walk(data, size, true, true);
    std::vector<std::uint8_t> fixed(data, data + size);
    repair(fixed);
    walk(fixed.data(), fixed.size(), true, false);
    walk(fixed.data(), fixed.size(), false, true);
    return 0;
}
