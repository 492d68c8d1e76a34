#include "archive/walk.h"

#include "archive/archive_start.h"
#include "archive/decrypt.h"
#include "archive/format.h"
#include "archive/session.h"
#include "archive/track_decode.h"
#include "common/checksum.h"
#include "common/decode_result.h"
#include "common/track_format.h"
#include "decoders/decoders.h"

namespace vrax {

namespace {

// Reads a whole block, asking again after short counts; false when the
// input ends first. `got` tells how many bytes arrived.
bool read_block(vrax_session& session, const vrax_stream& stream, std::uint8_t* buffer, std::size_t size,
                std::size_t& got) {
    got = 0;
    while (got < size) {
        const std::size_t n = read_stream(session, stream, buffer + got, size - got);
        if (n == 0 || n > size - got) break;
        got += n;
    }
    return got == size;
}

// The ordinary walk: tracks in stored order, each checked, the first fault
// ending the archive.
struct StrictWalk {
    vrax_session& session;
    const vrax_stream& stream;
    vrax_action action;
    bool decrypt;
    std::uint64_t image_size = 0;
};

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzzers make the CRCs of their inputs right but cannot know the sums:
// they go on decoding past a mismatch, with the state the track left.
constexpr bool STOP_AT_SUM_MISMATCH = false;
#else
constexpr bool STOP_AT_SUM_MISMATCH = true;
#endif

// Decodes a track the action needs and checks its sum; `data` is where the
// track then lies. With a password in use, any failure is blamed on the
// password.
vrax_result decode_and_check(StrictWalk& w, const TrackHeader& t, bool map_to_password, const std::uint8_t*& data) {
    const DecodedTrack d = decode_disk_track(w.session, t);
    data = d.data;
    vrax_result rc = d.rc;
    if (rc == VRAX_OK && !d.sum_matches && STOP_AT_SUM_MISMATCH) rc = VRAX_CHECKSUM;
    if (rc != VRAX_OK && map_to_password) rc = VRAX_BAD_PASSWORD;
    return rc;
}

vrax_result walk_track(StrictWalk& w) {
    const vrax_stream& s = w.stream;
    std::uint8_t* packed = w.session.packed;
    std::size_t got = 0;
    if (!read_block(w.session, s, packed, TRACK_HEADER_SIZE, got)) return got == 0 ? VRAX_END_OF_FILE : VRAX_SHORT_READ;
    if (!has_track_magic(packed)) return VRAX_NO_TRACK_HEADER;
    if (!track_header_crc_matches(packed)) return VRAX_TRACK_HEADER_CRC;
    const TrackHeader t = parse_track_header(packed);

    if (s.track != nullptr) s.track(s.context, &t);
    if (t.Plength > TRACK_BUFFER_SIZE || t.Rlength > TRACK_BUFFER_SIZE || t.Ulength > TRACK_BUFFER_SIZE)
        return VRAX_TRACK_TOO_BIG;
    if (!read_block(w.session, s, packed, t.Plength, got)) return VRAX_SHORT_READ;
    if (crc16(packed, t.Plength) != t.DCRC) return VRAX_TRACK_DATA_CRC;
    if (w.decrypt && t.track_number != FILEID_TRACK) decrypt_block(w.session.running_key, packed, t.Plength);

    const std::uint8_t* unpacked = nullptr;
    if (w.action == VRAX_ACTION_UNPACK && is_disk_track(t.track_number, t.Ulength)) {
        if (const vrax_result rc = decode_and_check(w, t, w.decrypt, unpacked); rc != VRAX_OK) return rc;
        if (s.write_image != nullptr && s.write_image(s.context, unpacked, t.Ulength) != 0) return VRAX_WRITE_ERROR;
        w.image_size += t.Ulength;
        if (s.progress != nullptr) s.progress(s.context, &t, w.image_size);
    } else if (w.action == VRAX_ACTION_BANNER && t.track_number == BANNER_TRACK) {
        if (const vrax_result rc = decode_and_check(w, t, w.decrypt, unpacked); rc != VRAX_OK) return rc;
        if (s.text != nullptr) s.text(s.context, &t, unpacked, t.Ulength);
    } else if (w.action == VRAX_ACTION_FILEID && t.track_number == FILEID_TRACK) {
        // Track 80 is stored plain, so its failures are its own.
        if (const vrax_result rc = decode_and_check(w, t, false, unpacked); rc != VRAX_OK) return rc;
        if (s.text != nullptr) s.text(s.context, &t, unpacked, t.Ulength);
    }
    return VRAX_OK;
}

}  // namespace

int walk_archive(vrax_session& session, vrax_action action, const vrax_stream& s, StartKey start_key) {
    begin_archive(session);
    std::uint8_t* packed = session.packed;
    std::size_t got = 0;
    read_block(session, s, packed, ARCHIVE_HEADER_SIZE, got);
    const ArchiveStart start = read_archive_start(packed, got);
    if (start.rc != VRAX_OK) return start.rc;
    if (!start.crc_matches) return VRAX_HEADER_CRC;
    const bool decodes = action == VRAX_ACTION_UNPACK || action == VRAX_ACTION_BANNER;
    if (const vrax_result rc = accept_archive(session, s, start.header, start_key, decodes); rc != VRAX_OK) return rc;
    const bool encrypted = (start.header.info_flags & INFO_ENCRYPTED) != 0;
    if (action == VRAX_ACTION_UNPACK && s.open_image != nullptr && s.open_image(s.context) != 0)
        return VRAX_OPEN_OUTPUT;
    start_archive(session.decoders);
    if (action == VRAX_ACTION_HEADER) return VRAX_OK;

    if (s.tracks_begin != nullptr) s.tracks_begin(s.context);
    StrictWalk w{session, s, action, encrypted && start_key.given};
    vrax_result rc = VRAX_OK;
    if (action == VRAX_ACTION_BANNER) {
        rc = walk_track(w);
    } else {
        while ((rc = walk_track(w)) == VRAX_OK) {
        }
    }
    if (rc == VRAX_END_OF_FILE || rc == VRAX_NO_TRACK_HEADER) rc = VRAX_OK;
    return rc;
}

}  // namespace vrax
