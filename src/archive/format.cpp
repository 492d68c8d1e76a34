#include "archive/format.h"

#include "common/checksum.h"

namespace vrax {

namespace {
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}
std::uint32_t be32(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 24 | be24(p + 1); }
}  // namespace

bool has_archive_magic(const std::uint8_t* b) {
    return b[0] == 'D' && b[1] == 'M' && b[2] == 'S' && b[3] == '!';
}

bool archive_header_crc_matches(const std::uint8_t* b) { return crc16(b + 4, 50) == be16(b + 54); }

ArchiveHeader parse_archive_header(const std::uint8_t* b) {
    ArchiveHeader h;
    h.info_flags = be16(b + 10);
    h.creation_date = be32(b + 12);
    h.lowest_track = be16(b + 16);
    h.highest_track = be16(b + 18);
    h.packed_size = be24(b + 21);
    h.unpacked_size = be24(b + 25);
    h.creator_version = be16(b + 46);
    h.disk_type = be16(b + 50);
    h.compression_mode = be16(b + 52);
    h.header_crc = be16(b + 54);
    return h;
}

bool has_track_magic(const std::uint8_t* b) { return b[0] == 'T' && b[1] == 'R'; }

bool track_header_crc_matches(const std::uint8_t* b) { return crc16(b, 18) == be16(b + 18); }

TrackHeader parse_track_header(const std::uint8_t* b) {
    TrackHeader t;
    t.track_number = static_cast<std::int16_t>(be16(b + 2));
    t.Plength = be16(b + 6);
    t.Rlength = be16(b + 8);
    t.Ulength = be16(b + 10);
    t.Cflag = b[12];
    t.Cmode = b[13];
    t.USUM = be16(b + 14);
    t.DCRC = be16(b + 16);
    t.HCRC = be16(b + 18);
    return t;
}

}  // namespace vrax
