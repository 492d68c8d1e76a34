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
    std::uint16_t key = key_of(password);
    return concat({make_archive_header({.info_flags = 0x0002, .highest_track = 1}),
                   encrypted_track(0, sample_bytes(3000, 20, true), key),
                   encrypted_track(1, sample_bytes(3000, 21, true), key, 1)});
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
