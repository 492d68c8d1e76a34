/*
 * Cuts a disk image into tracks, packs them with one coder and joins them behind an archive
 * header; it can also encipher a finished archive and make a sample disk to start from. Plain
 * bytes are run-length coded and then handed to the encoder of the mode, except in modes 0 and 1,
 * which go straight to stored_track. The encoders keep state between calls, so tracks must be
 * coded in the order in which they will be decoded.
 */
#include "support/disk_archive.h"

#include <algorithm>

#include "support/track_items.h"

namespace vrax::test {

namespace {

constexpr std::size_t ARCHIVE_HEADER_SIZE = 56;
constexpr std::size_t TRACK_HEADER_SIZE = 20;

// Words are stored high byte first: 0x1234 becomes 0x12, 0x34.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

}  // namespace

TrackCoder::TrackCoder(std::uint8_t Cmode, bool carry) : mode_(Cmode), carry_(carry) {}
TrackCoder::~TrackCoder() = default;

Bytes TrackCoder::track(std::int16_t number, const Bytes& plain) {
    const std::uint8_t keep = carry_ ? 0x01 : 0x00;
    Bytes out;
    if (mode_ <= 1) {
        out = stored_track(number, plain, mode_, keep);
    } else {
        // The encoders pack this run-length output, so its size, not that of the plain bytes, is
        // passed on as Rlength.
        const Bytes runs = rle_encode(plain);
        if (mode_ <= 3)
            out = window_track(number, plain, runs);
        else if (mode_ == 4)
            out = deep_track(number, plain, runs);
        else
            out = heavy_track(number, plain, runs);
    }
    // Cleared only after coding, because heavy_track reads it to decide whether to send the code
    // lists.
    first_ = false;
    return out;
}

Bytes TrackCoder::window_track(std::int16_t number, const Bytes& plain, const Bytes& runs) {
    const Bytes data = mode_ == 2 ? quick_->encode(runs, random_) : medium_->encode(runs, random_);
    // Resetting after the track is enough, because a new encoder already stands at its starting
    // position.
    if (!carry_) mode_ == 2 ? quick_->reset() : medium_->reset();
    return coded_track(number, data, runs.size(), plain, mode_, carry_ ? 0x01 : 0x00);
}

Bytes TrackCoder::deep_track(std::int16_t number, const Bytes& plain, const Bytes& runs) {
    deep_->start_track();
    // Matches stay within the track; the model is what carries.
    put_track_items(*deep_, runs, 0, {3, 60, 16383});
    const Bytes data = deep_->finish();
    // The reset also marks the model to be rebuilt by the next start_track().
    if (!carry_) deep_->reset();
    return coded_track(number, data, runs.size(), plain, 4, carry_ ? 0x01 : 0x00);
}

Bytes TrackCoder::heavy_track(std::int16_t number, const Bytes& plain, const Bytes& runs) {
    const bool second = mode_ == 6;
    // Complete codes: 508 literals of 9 bits and two of 8; positions of 3 and 4 bits.
    Lengths literal(510, 9);
    // Counted in 512ths, 508 codes of 9 bits and two of 8 give 508 + 2 * 2 = 512, so the code is
    // complete.
    literal[0x00] = literal[0x20] = 8;
    Lengths position(second ? 15 : 14, 4);
    // In sixteenths, mode 6 gives 14 + 2 = 16 and mode 5 gives 12 + 2 * 2 = 16.
    position[0] = 3;
    if (!second) position[1] = 3;
    if (first_) heavy_->set_codes(literal, position);
    // This empties the bit stream, so the lists must be written after it.
    heavy_->start_track(second);
    if (first_) {
        put_literal_list(heavy_->bits, literal);
        put_position_list(heavy_->bits, position);
    }
    put_track_items(*heavy_, runs, 0, {3, 256, second ? 8191u : 4095u});
    // The first track brings the code lists, which then stay in force.
    const std::uint8_t Cflag = static_cast<std::uint8_t>((first_ ? 0x02 : 0x00) | 0x04 | (carry_ ? 0x01 : 0x00));
    return coded_track(number, heavy_->bits.bytes(), runs.size(), plain, mode_, Cflag);
}

Bytes disk_archive(const Bytes& disk, std::size_t track_size, std::uint8_t Cmode, bool carry,
                   std::uint16_t disk_type) {
    // Bytes beyond the last whole track are left out.
    const auto tracks = static_cast<std::uint16_t>(disk.size() / track_size);
    Bytes archive = make_archive_header({.lowest_track = 0,
                                         .highest_track = static_cast<std::uint16_t>(tracks - 1),
                                         .disk_type = disk_type,
                                         .compression_mode = Cmode});
    TrackCoder coder(Cmode, carry);
    for (std::uint16_t n = 0; n < tracks; ++n) {
        const auto from = disk.begin() + static_cast<std::ptrdiff_t>(n * track_size);
        archive = concat({archive, coder.track(static_cast<std::int16_t>(n),
                                               Bytes(from, from + static_cast<std::ptrdiff_t>(track_size)))});
    }
    return archive;
}

Bytes encrypt_archive(Bytes a, std::uint16_t key) {
    put16(a, 10, static_cast<std::uint16_t>(get16(a, 10) | 0x0002));
    // The CRC covers bytes 4 to 53, so the flag at 10 has to be set first.
    put16(a, 54, crc16_of(Bytes(a.begin() + 4, a.begin() + 54)));
    // With 100 packed bytes, the track at 56 is followed by one at 56 + 20 + 100 = 176.
    for (std::size_t at = ARCHIVE_HEADER_SIZE; at + TRACK_HEADER_SIZE <= a.size();) {
        if (a[at] != 'T' || a[at + 1] != 'R') break;
        const auto number = static_cast<std::int16_t>(get16(a, at + 2));
        const std::size_t length = get16(a, at + 6);
        const auto data = a.begin() + static_cast<std::ptrdiff_t>(at + TRACK_HEADER_SIZE);
        Bytes packed(data, data + static_cast<std::ptrdiff_t>(length));
        // Track 80 stays plain and does not advance the key.
        if (number != 80) encrypt_block(packed, key);
        std::copy(packed.begin(), packed.end(), data);
        // The data CRC is taken over the enciphered bytes and belongs to the track header, so the
        // header CRC is recomputed after it.
        put16(a, at + 16, crc16_of(packed));
        fix_track_header_crc(a, at);
        at += TRACK_HEADER_SIZE + length;
    }
    return a;
}

Bytes sample_disk(unsigned tracks, std::size_t track_size, std::uint32_t seed) {
    Bytes disk = sample_bytes(tracks * track_size, seed, true);
    // Runs of zeros, as unused blocks leave them.
    for (std::size_t at = track_size / 2; at + 600 < disk.size(); at += track_size) std::fill_n(disk.begin() + static_cast<std::ptrdiff_t>(at), 600, 0);
    // "DOS", flags 0, the checksum, the root block 880, then code.
    const Bytes boot = {'D', 'O', 'S', 0, 0, 0, 0, 0, 0, 0, 0x03, 0x70, 0x43, 0xFA, 0, 0x3E, 0x70, 0x25};
    std::copy(boot.begin(), boot.end(), disk.begin());
    // The checksum makes the sum of the 256 long words, each carry added
    // back in, 0xFFFFFFFF.
    std::uint32_t sum = 0;
    // The checksum field is still zero here, so it adds nothing to the sum. The disk must hold at
    // least 1024 bytes.
    for (std::size_t i = 0; i < 1024; i += 4) {
        const std::uint32_t word = static_cast<std::uint32_t>(disk[i]) << 24 | static_cast<std::uint32_t>(disk[i + 1]) << 16 |
                                   static_cast<std::uint32_t>(disk[i + 2]) << 8 | disk[i + 3];
        const std::uint32_t before = sum;
        sum += word;
        // A wrapped sum is smaller than before: 0xFFFFFFFF + 2 leaves 1, and the carry makes it 2.
        if (sum < before) ++sum;
    }
    const std::uint32_t checksum = ~sum;
    for (int k = 0; k < 4; ++k) disk[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(checksum >> (24 - 8 * k));
    return disk;
}

}  // namespace vrax::test
