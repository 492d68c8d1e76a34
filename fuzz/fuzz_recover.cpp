// The recovery walk on hostile input: it reads whatever it is given, in
// pieces of odd sizes, and must stay inside the input and its buffers, end in
// bounded time and give a result that holds together.
//
// Each input is walked as it is (check and image, with and without the
// password) and once more with the CRCs of its track headers made right, so
// that mutations reach the decoders and the placement; and that once more
// without its archive header, as a lost header or junk in front of the
// tracks leaves it. One session serves every input, as one run serves
// several archives.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/format.h"
#include "archive/recovery_messages.h"
#include "common/checksum.h"
#include "common/types.h"
#include "vrax/vrax.h"

using namespace vrax;

namespace {

struct Walk {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::size_t step;  // piece sizes grow and wrap, from 1 byte on
    std::size_t problems = 0;
    std::uint64_t skipped = 0;
    std::uint64_t image_size = 0;
    bool recovered = false;
    vrax_recovery recovery{};

    static std::size_t read(void* context, void* buffer, std::size_t wanted) {
        auto* w = static_cast<Walk*>(context);
        w->step = w->step * 7 % 8191 + 1;
        std::size_t n = w->size - w->at;
        if (n > wanted) n = wanted;
        if (n > w->step) n = w->step;
        for (std::size_t i = 0; i < n; ++i) static_cast<std::uint8_t*>(buffer)[i] = w->data[w->at + i];
        w->at += n;
        return n;
    }
    static int write(void* context, const void*, std::size_t size) {
        static_cast<Walk*>(context)->image_size += size;
        return 0;
    }
    static void problem(void* context, const vrax_problem* p) {
        auto* w = static_cast<Walk*>(context);
        ++w->problems;
        if (p->kind == VRAX_PROBLEM_SKIPPED_BYTES) w->skipped += p->count;
        if (p->kind != VRAX_PROBLEM_MISSING && p->offset >= w->size) std::abort();
        char text[PROBLEM_TEXT_SIZE];
        if (vrax_problem_text(p, text, sizeof text) >= static_cast<int>(sizeof text)) std::abort();
    }
    static void on_recovered(void* context, const vrax_recovery* r) {
        auto* w = static_cast<Walk*>(context);
        w->recovered = true;
        w->recovery = *r;
    }
};

vrax_session* session;

void walk(const std::uint8_t* data, std::size_t size, int action, const char* password) {
    Walk w{data, size, 0, size % 5};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &w;
    stream.read = Walk::read;
    stream.write_image = Walk::write;
    stream.problem = Walk::problem;
    stream.recovered = Walk::on_recovered;
    const vrax_options options{sizeof(vrax_options), password, VRAX_RECOVER, 0};
    const int rc = vrax_process(session, action, &stream, &options);
    if (w.skipped > size) std::abort();
    if (rc != VRAX_OK && rc != VRAX_RECOVERED) return;
    if ((rc == VRAX_OK) != (w.problems == 0) || !w.recovered) std::abort();
    const vrax_recovery& r = w.recovery;
    if (r.lowest_track > r.highest_track || r.highest_track >= 80) std::abort();
    if (r.damaged_count > r.highest_track - r.lowest_track + 1u) std::abort();
    if (r.track_size <= 2048 || r.track_size > TRACK_BUFFER_SIZE) std::abort();
    const std::uint64_t expected = std::uint64_t{r.highest_track - r.lowest_track + 1u} * r.track_size;
    if (w.image_size != (action == VRAX_ACTION_UNPACK ? expected : 0)) std::abort();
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
    session = vrax_session_new();
    if (session == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk(data, size, VRAX_ACTION_TEST, nullptr);
    walk(data, size, VRAX_ACTION_UNPACK, "secret");
    std::vector<std::uint8_t> fixed(data, data + size);
    repair(fixed);
    walk(fixed.data(), fixed.size(), VRAX_ACTION_UNPACK, nullptr);
    walk(fixed.data(), fixed.size(), VRAX_ACTION_TEST, "secret");
    // The same tracks with no archive header before them: rebuilt from the
    // track headers alone, the encryption found from the tracks.
    if (fixed.size() > ARCHIVE_HEADER_SIZE && has_archive_magic(fixed.data())) {
        const std::uint8_t* tracks = fixed.data() + ARCHIVE_HEADER_SIZE;
        walk(tracks, fixed.size() - ARCHIVE_HEADER_SIZE, VRAX_ACTION_UNPACK, nullptr);
        walk(tracks, fixed.size() - ARCHIVE_HEADER_SIZE, VRAX_ACTION_UNPACK, "secret");
    }
    return 0;
}
