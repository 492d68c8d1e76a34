// Small archives for fuzz_archive, built as the tests build theirs:
//   make_archive_seeds OUT_DIR
// Stored and run-length tracks, text tracks, and an archive enciphered with
// the fuzzer's password.

#include <cstdio>
#include <string>

#include "support/archive_builder.h"

using namespace vrax::test;

namespace {

bool save(const std::string& name, const Bytes& archive) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
    return std::fclose(f) == 0 && ok;
}

Bytes encrypted_archive(const char* password) {
    std::uint16_t key = crc16_of(bytes_of(password));
    Bytes archive = make_archive_header({.info_flags = 0x0002, .highest_track = 1});
    for (std::int16_t number = 0; number < 2; ++number) {
        const Bytes plain = sample_bytes(3000, 20u + number, true);
        const Bytes track = stored_track(number, plain, number == 0 ? 0 : 1);
        Bytes header(track.begin(), track.begin() + 20);
        Bytes packed(track.begin() + 20, track.end());
        encrypt_block(packed, key);
        header[16] = static_cast<std::uint8_t>(crc16_of(packed) >> 8);
        header[17] = static_cast<std::uint8_t>(crc16_of(packed));
        Bytes with_header = concat({header, packed});
        fix_track_header_crc(with_header, 0);
        archive = concat({archive, with_header});
    }
    return archive;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_archive_seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/built_";
    int written = 0;
    written += save(out + "nocomp.dms", concat({make_archive_header({.highest_track = 1}),
                                                stored_track(0, sample_bytes(5632, 1)),
                                                stored_track(1, sample_bytes(5632, 2))}));
    written += save(out + "simple.dms", concat({make_archive_header({.highest_track = 1, .compression_mode = 1}),
                                                stored_track(0, sample_bytes(5632, 3, true), 1),
                                                stored_track(1, Bytes(5632, 0), 1)}));
    written += save(out + "texts.dms", concat({make_archive_header({}), stored_track(-1, bytes_of("banner\n")),
                                               stored_track(80, bytes_of("FILEID text\n"), 1),
                                               stored_track(0, sample_bytes(3000, 4))}));
    written += save(out + "encrypted.dms", encrypted_archive("secret"));
    std::printf("%d archive seeds\n", written);
    return written == 4 ? 0 : 1;
}
