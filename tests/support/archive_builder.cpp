/*
 * Builds DMS archives in memory, piece by piece, for tests. A track builder packs or takes coded
 * data, sums the plain bytes and hands both to make_track, which adds lengths and checksums;
 * concat can then join header and tracks. Encrypted tracks share a running key, so they must be
 * built in archive order. The sample data is pseudo-random but repeatable.
 */
#include "support/archive_builder.h"

#include "common/checksum.h"

namespace vrax::test {

namespace {
// Stores the high byte first, as put24 does. Neither grows the buffer, so it must already reach
// past the last byte written.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void put24(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 16);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    b[at + 2] = static_cast<std::uint8_t>(v);
}
}  // namespace

std::uint16_t crc16_of(const Bytes& data) { return crc16(data.data(), data.size()); }
std::uint16_t sum16_of(const Bytes& data) { return sum16(data.data(), data.size()); }

Bytes make_archive_header(const HeaderFields& f) {
    Bytes h(56, 0);
    h[0] = 'D';
    h[1] = 'M';
    h[2] = 'S';
    h[3] = '!';
    put16(h, 10, f.info_flags);
    put16(h, 12, static_cast<std::uint16_t>(f.creation_date >> 16));
    put16(h, 14, static_cast<std::uint16_t>(f.creation_date));
    put16(h, 16, f.lowest_track);
    put16(h, 18, f.highest_track);
    // Only the low 24 bits are kept, so sizes must stay below 16 MiB.
    put24(h, 21, f.packed_size);
    put24(h, 25, f.unpacked_size);
    put16(h, 46, f.creator_version);
    put16(h, 50, f.disk_type);
    put16(h, 52, f.compression_mode);
    // Covers bytes 4 to 53, leaving out the signature and the checksum itself, so it has to come
    // after every other field.
    put16(h, 54, crc16(h.data() + 4, 50));
    return h;
}

Bytes make_track(const TrackFields& f, const Bytes& packed) {
    Bytes t(20, 0);
    t[0] = 'T';
    t[1] = 'R';
    put16(t, 2, static_cast<std::uint16_t>(f.number));
    // The length field has 16 bits, so `packed` may hold at most 65535 bytes.
    put16(t, 6, static_cast<std::uint16_t>(packed.size()));
    put16(t, 8, f.Rlength);
    put16(t, 10, f.Ulength);
    t[12] = f.Cflag;
    t[13] = f.Cmode;
    put16(t, 14, f.USUM);
    put16(t, 16, crc16_of(packed));
    // The header checksum also covers the data checksum at 16, hence this order.
    put16(t, 18, crc16(t.data(), 18));
    t.insert(t.end(), packed.begin(), packed.end());
    return t;
}

// For use after changing header bytes of a finished track. `offset` is where the track starts, and
// its 20 header bytes must lie within the archive.
void fix_track_header_crc(Bytes& archive, std::size_t offset) {
    put16(archive, offset + 18, crc16(archive.data() + offset, 18));
}

// 0x90 marks a run: five 0x41 bytes become 90 05 41. From 255 on, the count byte is FF and the
// real count follows the value, so 300 of them become 90 FF 41 01 2C. The cap of 65535 keeps that
// count within two bytes.
Bytes rle_encode(const Bytes& plain) {
    Bytes out;
    std::size_t i = 0;
    while (i < plain.size()) {
        std::size_t run = 1;
        while (i + run < plain.size() && plain[i + run] == plain[i] && run < 65535) ++run;
        const std::uint8_t v = plain[i];
        if (run >= 4) {
            out.push_back(0x90);
            if (run < 255) {
                out.push_back(static_cast<std::uint8_t>(run));
                out.push_back(v);
            } else {
                out.push_back(0xFF);
                out.push_back(v);
                out.push_back(static_cast<std::uint8_t>(run >> 8));
                out.push_back(static_cast<std::uint8_t>(run));
            }
            i += run;
        } else {
            // A literal 0x90 is written as 90 00. Runs start at four, so a count of zero can't be
            // mistaken for one.
            if (v == 0x90) {
                out.push_back(0x90);
                out.push_back(0x00);
            } else {
                out.push_back(v);
            }
            ++i;
        }
    }
    return out;
}

Bytes stored_track(std::int16_t number, const Bytes& plain, std::uint8_t Cmode, std::uint8_t Cflag) {
    TrackFields f;
    f.number = number;
    f.Ulength = static_cast<std::uint16_t>(plain.size());
    f.Rlength = f.Ulength;
    f.Cflag = Cflag;
    f.Cmode = Cmode;
    // The sum is taken over the plain bytes, whereas make_track computes its checksum over the
    // packed ones.
    f.USUM = sum16_of(plain);
    return make_track(f, Cmode == 1 ? rle_encode(plain) : plain);
}

Bytes encrypted_track(std::int16_t number, const Bytes& plain, std::uint16_t& key, std::uint8_t Cmode) {
    TrackFields f;
    f.number = number;
    f.Ulength = static_cast<std::uint16_t>(plain.size());
    f.Rlength = f.Ulength;
    f.Cflag = 0x01;
    f.Cmode = Cmode;
    f.USUM = sum16_of(plain);
    Bytes packed = Cmode == 1 ? rle_encode(plain) : plain;
    // Encryption comes after packing and before make_track, so the data checksum covers the
    // encrypted bytes. `key` is left advanced for the next track.
    encrypt_block(packed, key);
    return make_track(f, packed);
}

void encrypt_block(Bytes& data, std::uint16_t& key) {
    for (auto& byte : data) {
        const std::uint8_t c = static_cast<std::uint8_t>(byte ^ key);
        byte = c;
        // The next key depends on the encrypted byte. With key 0x1234, byte 0x41 becomes 0x75 and
        // the key 0x091A + 0x75 = 0x098F.
        key = static_cast<std::uint16_t>((key >> 1) + c);
    }
}

Bytes sample_bytes(std::size_t size, std::uint32_t seed, bool text) {
    Bytes out;
    out.reserve(size);
    // Adding 1 keeps seed 0 from giving a zero state, which the shifts and XORs below would never
    // leave.
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        const std::uint32_t r = next();
        if (!text) {
            out.push_back(static_cast<std::uint8_t>(r));
        } else if (r % 7 == 0 && out.size() > 16) {
            // repeat a stretch of earlier output
            const std::size_t back = 1 + (r >> 8) % std::min<std::size_t>(out.size(), 2000);
            // Copies 3 to 42 bytes. When `back` is smaller than `len`, the copy runs into bytes it
            // has just added, giving a repeating pattern.
            const std::size_t len = 3 + (r >> 20) % 40;
            for (std::size_t k = 0; k < len && out.size() < size; ++k) out.push_back(out[out.size() - back]);
        } else if (r % 11 == 0) {
            const std::size_t len = 4 + (r >> 8) % 300;
            for (std::size_t k = 0; k < len && out.size() < size; ++k) out.push_back(static_cast<std::uint8_t>(r >> 24));
        } else {
            out.push_back(static_cast<std::uint8_t>("etaoin shrdlu\ncmfwyp"[(r >> 8) % 20]));
        }
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// Turns a password into the starting key that encrypted_track and encrypt_block expect.
std::uint16_t key_of(const std::string& password) { return crc16_of(bytes_of(password)); }

// Takes data the caller has already coded; `plain` supplies only the unpacked length and the sum.
Bytes coded_track(std::int16_t number, const Bytes& coded, std::size_t Rlength, const Bytes& plain, std::uint8_t Cmode,
                  std::uint8_t Cflag) {
    TrackFields f;
    f.number = number;
    f.Rlength = static_cast<std::uint16_t>(Rlength);
    f.Ulength = static_cast<std::uint16_t>(plain.size());
    f.Cflag = Cflag;
    f.Cmode = Cmode;
    f.USUM = sum16_of(plain);
    return make_track(f, coded);
}

}  // namespace vrax::test
