// The search for a lost key (vrax_find_key) over whatever an encrypted
// archive may hold, then an unpacking with the key it names. The input's
// header gets the magic and the encrypted bit, its tracks short lengths (so
// that trying all 65536 keys stays quick) and right CRCs, so that mutations
// reach the decoders under every key.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive_bytes.h"
#include "vrax/vrax.h"

namespace {

using fuzz::ARCHIVE_HEADER;
using fuzz::be16;
using fuzz::put_be16;

// Above the 2048 bytes of the shortest disk track, and short to decode.
constexpr std::uint16_t LENGTH_LIMIT = 2304;

void make_searchable(std::vector<std::uint8_t>& a) {
    std::memcpy(a.data(), "DMS!", 4);
    a[11] |= VRAX_INFO_ENCRYPTED;
    fuzz::repair_crcs(a, [](std::uint8_t* h) {
        h[0] = 'T';
        h[1] = 'R';
        for (const std::size_t field : {8u, 10u})
            if (be16(h + field) > LENGTH_LIMIT) put_be16(h + field, static_cast<std::uint16_t>(be16(h + field) % LENGTH_LIMIT));
    });
}

vrax_session* session;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    session = vrax_session_new();
    if (session == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < ARCHIVE_HEADER) return 0;
    std::vector<std::uint8_t> archive(data, data + size);
    make_searchable(archive);
    vrax_key found{};
    found.struct_size = sizeof found;
    const int rc = vrax_find_key(session, archive.data(), archive.size(), nullptr, &found);
    if (rc != VRAX_OK && rc != VRAX_KEY_AMBIGUOUS && rc != VRAX_KEY_NOT_FOUND && rc != VRAX_FMS_ARCHIVE) std::abort();
    if (rc == VRAX_KEY_NOT_FOUND || rc == VRAX_FMS_ARCHIVE) return 0;
    if (found.key > 0xFFFF || std::strlen(found.password) == 0 || std::strlen(found.password) > 4) std::abort();
    vrax_options options{};
    options.struct_size = sizeof options;
    options.flags = VRAX_USE_KEY;
    options.key = found.key;
    unsigned char* image = nullptr;
    std::size_t image_size = 0;
    vrax_unpack(session, archive.data(), archive.size(), &options, &image, &image_size);
    vrax_free(image);
    return 0;
}
