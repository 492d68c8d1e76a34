#pragma once
#include <cstdint>

namespace vrax {

// Flag bits, modes and limits of the track format that the archive walk and
// the decoders both need.

// Cflag bits.
inline constexpr std::uint8_t CFLAG_KEEP_STATE = 0x01;  // the next track goes on with this track's decoder state
inline constexpr std::uint8_t CFLAG_NEW_TABLES = 0x02;  // HEAVY: code-length lists precede the data
inline constexpr std::uint8_t CFLAG_RUN_LENGTH = 0x04;  // HEAVY: a run-length pass follows
inline constexpr std::uint8_t HEAVY_FLAG_MASK = 0x07;   // the bits HEAVY1 passes on
// Not stored in the archive: the dispatch adds it for HEAVY2, whose position
// code has one more length.
inline constexpr std::uint8_t HEAVY_SECOND_VARIANT = 0x08;

// Cmode values.
enum CompressionMode : std::uint8_t {
    MODE_NOCOMP = 0,
    MODE_SIMPLE = 1,
    MODE_QUICK = 2,
    MODE_MEDIUM = 3,
    MODE_DEEP = 4,
    MODE_HEAVY1 = 5,
    MODE_HEAVY2 = 6,
};

// The tracks that make up the disk image: numbers 0 to LAST_DISK_TRACK whose
// Ulength exceeds MIN_DISK_TRACK_ULENGTH (smaller ones are text or padding).
inline constexpr std::int16_t LAST_DISK_TRACK = 79;
inline constexpr std::uint16_t MIN_DISK_TRACK_ULENGTH = 2048;

inline bool is_disk_track(std::int16_t number, std::uint16_t Ulength) {
    return number >= 0 && number <= LAST_DISK_TRACK && Ulength > MIN_DISK_TRACK_ULENGTH;
}

}  // namespace vrax
