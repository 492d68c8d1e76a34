#pragma once
// Archives of disks in every mode, coded track by track as an archiver
// does, and their encryption under a starting key.
#include <cstdint>
#include <memory>
#include <random>

#include "support/archive_builder.h"
#include "support/encoders.h"

namespace vrax::test {

// Codes tracks in one mode, one after the other. With `carry` each track
// goes on with the decoder state of the one before (Cflag 0x01); without,
// each starts afresh. The coder keeps its state as the decoder will have it.
class TrackCoder {
public:
    TrackCoder(std::uint8_t Cmode, bool carry);
    ~TrackCoder();
    // The track, header and data, holding `plain`.
    Bytes track(std::int16_t number, const Bytes& plain);

private:
    Bytes window_track(std::int16_t number, const Bytes& plain, const Bytes& runs);
    Bytes deep_track(std::int16_t number, const Bytes& plain, const Bytes& runs);
    Bytes heavy_track(std::int16_t number, const Bytes& plain, const Bytes& runs);

    std::uint8_t mode_;
    bool carry_;
    bool first_ = true;
    std::mt19937 random_{7};
    std::unique_ptr<QuickEncoder> quick_ = std::make_unique<QuickEncoder>();
    std::unique_ptr<MediumEncoder> medium_ = std::make_unique<MediumEncoder>();
    std::unique_ptr<DeepEncoder> deep_ = std::make_unique<DeepEncoder>();
    std::unique_ptr<HeavyEncoder> heavy_ = std::make_unique<HeavyEncoder>();
};

// The whole archive of `disk` (its tracks of `track_size` bytes, numbered
// from 0) in one mode.
Bytes disk_archive(const Bytes& disk, std::size_t track_size, std::uint8_t Cmode, bool carry,
                   std::uint16_t disk_type = 0);

// Enciphers the data of every track but track 80 under `key`, the key
// running on from track to track, sets the encrypted bit and makes every
// CRC right again.
Bytes encrypt_archive(Bytes archive, std::uint16_t key);

// A disk of `tracks` tracks of `track_size` bytes that an AmigaDOS file
// system could have written: a boot block "DOS\0" and some code in track
// 0, text and runs of zeros further on.
Bytes sample_disk(unsigned tracks, std::size_t track_size, std::uint32_t seed);

}  // namespace vrax::test
