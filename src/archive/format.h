#pragma once
#include <cstddef>
#include <cstdint>

#include "vrax/vrax.h"

namespace vrax {

inline constexpr std::size_t ARCHIVE_HEADER_SIZE = 56;
inline constexpr std::size_t TRACK_HEADER_SIZE = 20;
inline constexpr std::uint16_t DISK_TYPE_FMS = VRAX_DISK_TYPE_FMS;
inline constexpr std::int16_t FILEID_TRACK = VRAX_TRACK_FILEID;
inline constexpr std::int16_t BANNER_TRACK = VRAX_TRACK_BANNER;
inline constexpr std::uint16_t INFO_ENCRYPTED = VRAX_INFO_ENCRYPTED;
inline constexpr std::uint16_t INFO_REGISTERED = VRAX_INFO_REGISTERED;

// The records as the public header gives them to callers.
using ArchiveHeader = vrax_archive_header;
using TrackHeader = vrax_track_header;

// The checks take the block as read: 56 bytes for the archive header,
// 20 for a track header. Fields are assembled big-endian byte by byte.
bool has_archive_magic(const std::uint8_t* block);
bool archive_header_crc_matches(const std::uint8_t* block);
ArchiveHeader parse_archive_header(const std::uint8_t* block);

bool has_track_magic(const std::uint8_t* block);
bool track_header_crc_matches(const std::uint8_t* block);
TrackHeader parse_track_header(const std::uint8_t* block);

}  // namespace vrax
