#pragma once
#include <cstddef>
#include <cstdint>

namespace vrax {

inline constexpr std::size_t ARCHIVE_HEADER_SIZE = 56;
inline constexpr std::size_t TRACK_HEADER_SIZE = 20;
inline constexpr std::uint16_t DISK_TYPE_FMS = 7;
inline constexpr std::int16_t FILEID_TRACK = 80;
inline constexpr std::int16_t BANNER_TRACK = -1;
inline constexpr std::uint16_t INFO_ENCRYPTED = 0x0002;
inline constexpr std::uint16_t INFO_REGISTERED = 0x0080;

struct ArchiveHeader {
    std::uint16_t info_flags;
    std::uint32_t creation_date;
    std::uint16_t lowest_track;
    std::uint16_t highest_track;
    std::uint32_t packed_size;    // 24 bits
    std::uint32_t unpacked_size;  // 24 bits
    std::uint16_t creator_version;
    std::uint16_t disk_type;
    std::uint16_t compression_mode;
    std::uint16_t header_crc;
};

struct TrackHeader {
    std::int16_t track_number;
    std::uint16_t Plength;
    std::uint16_t Rlength;
    std::uint16_t Ulength;
    std::uint8_t Cflag;
    std::uint8_t Cmode;
    std::uint16_t USUM;
    std::uint16_t DCRC;
    std::uint16_t HCRC;
};

// Six characters each, padded with blanks, indexed by the mode number.
inline constexpr char MODE_NAMES[7][7] = {"NOCOMP", "SIMPLE", "QUICK ", "MEDIUM",
                                          "DEEP  ", "HEAVY1", "HEAVY2"};

// The checks take the block as read: 56 bytes for the archive header,
// 20 for a track header. Fields are assembled big-endian byte by byte.
bool has_archive_magic(const std::uint8_t* block);
bool archive_header_crc_matches(const std::uint8_t* block);
ArchiveHeader parse_archive_header(const std::uint8_t* block);

bool has_track_magic(const std::uint8_t* block);
bool track_header_crc_matches(const std::uint8_t* block);
TrackHeader parse_track_header(const std::uint8_t* block);

}  // namespace vrax
