// Whole archives through the public API, as a run of many archives would
// see them: one session for every input, so that HEAVY tables and the last
// distance carry from one input to the next.
//
// Each input is read twice over: once as it is (t, then u), and once with
// its header and track CRCs made right, so that mutations get past the CRC
// checks and reach the decoders. The fuzz build of the library does not
// stop at a USUM mismatch, so that the tracks after a damaged one are
// decoded too, with the state the damaged one left.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive_bytes.h"
#include "vrax/vrax.h"

namespace {

using fuzz::be16;
using fuzz::repair_crcs;

constexpr char PASSWORD[] = "secret";

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned touched = 0;  // folds in every byte handed out, so that each one is read
};

size_t read_input(void* context, void* buffer, size_t size) {
    auto* in = static_cast<Input*>(context);
    const std::size_t n = size < in->size - in->at ? size : in->size - in->at;
    if (n > 0) std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return n;
}

void touch(Input* in, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) in->touched += bytes[i];
}

vrax_session* session;

void feed(const std::uint8_t* data, std::size_t size, int action, bool with_password) {
    Input in{data, size};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &in;
    stream.read = read_input;
    stream.write_image = [](void* c, const void* bytes, size_t n) {
        touch(static_cast<Input*>(c), bytes, n);
        return 0;
    };
    stream.header = [](void* c, const vrax_archive_header* h) { touch(static_cast<Input*>(c), h, sizeof *h); };
    stream.track = [](void* c, const vrax_track_header* t) { touch(static_cast<Input*>(c), t, sizeof *t); };
    stream.text = [](void* c, const vrax_track_header*, const unsigned char* text, size_t n) {
        touch(static_cast<Input*>(c), text, n);
    };
    const vrax_options options{sizeof(vrax_options), with_password ? PASSWORD : nullptr, 0, 0};
    const int rc = vrax_process(session, action, &stream, &options);
    if (rc < VRAX_OK || rc > VRAX_FMS_ARCHIVE || rc == VRAX_END_OF_FILE || rc == VRAX_NO_TRACK_HEADER ||
        rc == VRAX_OPEN_INPUT || rc == VRAX_OPEN_OUTPUT || rc == VRAX_WRITE_ERROR || rc == VRAX_NO_MEMORY)
        std::abort();  // not a result that an archive can give
    if (in.at > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    session = vrax_session_new();
    if (session == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    feed(data, size, VRAX_ACTION_TEST, false);
    feed(data, size, VRAX_ACTION_UNPACK, false);

    std::vector<std::uint8_t> fixed(data, data + size);
    repair_crcs(fixed);
    const bool encrypted = fixed.size() > 11 && (be16(&fixed[10]) & VRAX_INFO_ENCRYPTED) != 0;
    feed(fixed.data(), fixed.size(), VRAX_ACTION_UNPACK, true);
    // Without the password, an encrypted archive must be refused before any
    // track is read; a plain one would only decode the same tracks again.
    if (encrypted) feed(fixed.data(), fixed.size(), VRAX_ACTION_UNPACK, false);
    feed(fixed.data(), fixed.size(), VRAX_ACTION_TEST, true);
    feed(fixed.data(), fixed.size(), VRAX_ACTION_HEADER, false);
    feed(fixed.data(), fixed.size(), VRAX_ACTION_FILEID, true);
    feed(fixed.data(), fixed.size(), VRAX_ACTION_BANNER, true);
    // d and b read enciphered text tracks as they stand when no password is given.
    feed(fixed.data(), fixed.size(), VRAX_ACTION_FILEID, false);
    feed(fixed.data(), fixed.size(), VRAX_ACTION_BANNER, false);
    return 0;
}
