// The search for a lost key (vrax_find_key) over whatever an encrypted
// archive may hold, then an unpacking with the key it names. The input's
// header gets the magic and the encrypted bit, its tracks short lengths (so
// that trying all 65536 keys stays quick) and right CRCs, so that mutations
// reach the decoders under every key.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrax/vrax.h"

namespace {

constexpr std::size_t ARCHIVE_HEADER = 56;
constexpr std::size_t TRACK_HEADER = 20;
// Above the 2048 bytes of the shortest disk track, and short to decode.
constexpr std::uint16_t LENGTH_LIMIT = 2304;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// CRC-16/ARC, bit by bit: the fuzzer's own.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

void make_searchable(std::vector<std::uint8_t>& a) {
    std::memcpy(a.data(), "DMS!", 4);
    a[11] |= VRAX_INFO_ENCRYPTED;
    put_be16(&a[54], crc16(&a[4], 50));
    for (std::size_t at = ARCHIVE_HEADER; a.size() - at >= TRACK_HEADER;) {
        std::uint8_t* h = &a[at];
        h[0] = 'T';
        h[1] = 'R';
        for (const std::size_t field : {8u, 10u})
            if (be16(h + field) > LENGTH_LIMIT) put_be16(h + field, static_cast<std::uint16_t>(be16(h + field) % LENGTH_LIMIT));
        const std::size_t length = be16(h + 6);
        const std::size_t data_at = at + TRACK_HEADER;
        const bool data_fits = a.size() - data_at >= length;
        if (data_fits) put_be16(h + 16, crc16(&a[data_at], length));
        put_be16(h + 18, crc16(h, 18));
        if (!data_fits) break;
        at = data_at + length;
    }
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
