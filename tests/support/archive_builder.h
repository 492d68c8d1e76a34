#pragma once
// Builds DMS archives in memory for the tests: header, tracks and CRCs.
#include <cstdint>
#include <string>
#include <vector>

namespace vrax::test {

using Bytes = std::vector<std::uint8_t>;

struct HeaderFields {
    std::uint16_t info_flags = 0;
    std::uint32_t creation_date = 0;
    std::uint16_t lowest_track = 0;
    std::uint16_t highest_track = 79;
    std::uint32_t packed_size = 0;    // the low 24 bits are stored
    std::uint32_t unpacked_size = 0;  // the low 24 bits are stored
    std::uint16_t creator_version = 203;
    std::uint16_t disk_type = 0;
    std::uint16_t compression_mode = 0;
};

struct TrackFields {
    std::int16_t number = 0;
    std::uint16_t Rlength = 0;
    std::uint16_t Ulength = 0;
    std::uint8_t Cflag = 0;
    std::uint8_t Cmode = 0;
    std::uint16_t USUM = 0;
};

// 56 header bytes with a correct header CRC.
Bytes make_archive_header(const HeaderFields& fields);
// 20 header bytes (Plength = packed.size(), DCRC over packed, correct HCRC)
// followed by the packed bytes.
Bytes make_track(const TrackFields& fields, const Bytes& packed);
// A track of packed bytes `coded` that decode to `plain` through `Rlength`
// bytes of first pass: the lengths and USUM follow from them.
Bytes coded_track(std::int16_t number, const Bytes& coded, std::size_t Rlength, const Bytes& plain, std::uint8_t Cmode,
                  std::uint8_t Cflag);
// Recomputes the CRC of a track header at `offset` (after a test changed it).
void fix_track_header_crc(Bytes& archive, std::size_t offset);

// Run-length coding as the format's coder writes it: runs of four or more
// bytes become 0x90 n v (or 0x90 0xFF v h l), a lone 0x90 becomes 0x90 0x00.
Bytes rle_encode(const Bytes& plain);

// A track holding `plain` stored NOCOMP (mode 0) or SIMPLE (mode 1).
Bytes stored_track(std::int16_t number, const Bytes& plain, std::uint8_t Cmode = 0,
                   std::uint8_t Cflag = 0x01);

// Enciphers in place as the archiver does, running `key` on.
void encrypt_block(Bytes& data, std::uint16_t& key);
// A stored_track whose packed bytes are enciphered under `key`, which runs
// on into the next track.
Bytes encrypted_track(std::int16_t number, const Bytes& plain, std::uint16_t& key, std::uint8_t Cmode = 0);

// Deterministic pseudo-random bytes; `text` bytes are mostly letters and repeats.
Bytes sample_bytes(std::size_t size, std::uint32_t seed, bool text = false);

Bytes concat(std::initializer_list<Bytes> parts);
Bytes bytes_of(const std::string& text);
std::string text_of(const Bytes& bytes);
// The key that a password gives: the CRC of its text.
std::uint16_t key_of(const std::string& password);
std::uint16_t crc16_of(const Bytes& data);
std::uint16_t sum16_of(const Bytes& data);

}  // namespace vrax::test
