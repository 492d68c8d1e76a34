#pragma once
// Shared by the end-to-end tests of the views, text tracks and decryption.
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {

// Runs vrax inside `dir` with TZ=UTC, so that creation dates are predictable.
inline RunOutput run_vrax_in(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& stdin_data = "") {
    RunOptions o;
    o.cwd = dir.path().string();
    o.stdin_data = stdin_data;
    o.env = {{"TZ", "UTC"}};
    return run_vrax(args, o);
}

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

// A NOCOMP (mode 0) or SIMPLE (mode 1) track whose packed bytes are
// enciphered under `key`, which runs on into the next track.
inline Bytes encrypted_track(std::int16_t number, const Bytes& plain, std::uint16_t& key, std::uint8_t Cmode = 0) {
    TrackFields f;
    f.number = number;
    f.Ulength = static_cast<std::uint16_t>(plain.size());
    f.Rlength = f.Ulength;
    f.Cflag = 0x01;
    f.Cmode = Cmode;
    f.USUM = sum16_of(plain);
    Bytes packed = Cmode == 1 ? rle_encode(plain) : plain;
    encrypt_block(packed, key);
    return make_track(f, packed);
}

}  // namespace vrax::test
