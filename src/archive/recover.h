#pragma once
// Recovery of damaged archives: walks past what cannot be read, puts every
// disk track at the place its number gives it, and accounts for the damage.
#include <cstddef>
#include <cstdint>

#include "archive/input_window.h"
#include "common/result_code.h"
#include "decoders/decoder_state.h"

namespace vrax {

// An archive that could be read only by working around damage.
inline constexpr ResultCode RC_RECOVERED = 21;

// The most disk tracks an image holds, and the largest image.
inline constexpr unsigned DISK_TRACK_COUNT = 80;
inline constexpr std::size_t MAX_RECOVERED_IMAGE_SIZE = std::size_t{DISK_TRACK_COUNT} * 32000;

enum ProblemKind : std::uint8_t {
    PROBLEM_HEADER_CRC = 1,      // the archive header's CRC differs; the header is used
    PROBLEM_SKIPPED_BYTES,       // `count` bytes at `offset` held no valid track header
    PROBLEM_DATA_CRC,            // a disk track's data CRC differs; decoded anyway
    PROBLEM_OTHER_DATA_CRC,      // the same for a track that is not part of the image
    PROBLEM_CUT_SHORT,           // the input ends `count` bytes before the track's data does
    PROBLEM_UNPACK_ERROR,        // the track cannot be decoded; zeros in its place
    PROBLEM_UNKNOWN_MODE,        // the track's mode is unknown; zeros in its place
    PROBLEM_CHECKSUM,            // the decoded bytes differ from USUM; kept
    PROBLEM_WRONG_LENGTH,        // the track unpacks to `count` bytes, not the image's track size
    PROBLEM_DUPLICATE,           // the track is stored again; the copy at `offset` is not used
    PROBLEM_MISSING,             // no copy of the track; zeros in its place
    PROBLEM_OUT_OF_ORDER,        // the track is stored after a higher-numbered one; placed by its number
};

// One problem. `track` is the track number (unused for the header CRC and
// skipped bytes); `offset` is where the track header (or the skipped bytes)
// begins in the input; `count` is the kind's number (see above), else 0.
struct Problem {
    ProblemKind kind;
    std::int16_t track;
    std::uint64_t offset;
    std::uint64_t count;
};

struct RecoveryRequest {
    bool build_image = true;  // false: check only (t)
    bool password_given = false;
    std::uint16_t password_key = 0;
    // Called for each problem as the walk meets it (missing tracks last, in
    // ascending order); may be null.
    void (*on_problem)(void* context, const Problem& problem) = nullptr;
    // Called for each disk track decoded; may be null.
    void (*on_track)(void* context, std::int16_t track) = nullptr;
    void* context = nullptr;
};

// What the walk produced. The image holds (highest - lowest + 1) *
// track_size bytes, track n at (n - lowest) * track_size.
struct RecoveredImage {
    std::uint8_t* bytes = nullptr;  // null for a check only
    std::size_t size = 0;
    std::uint16_t lowest = 0;
    std::uint16_t highest = 0;
    std::uint16_t track_size = 0;
    // Tracks of the image that are missing or whose bytes did not come
    // through intact, ascending.
    std::int16_t damaged[DISK_TRACK_COUNT] = {};
    unsigned damaged_count = 0;
    std::size_t problem_count = 0;

    RecoveredImage() = default;
    RecoveredImage(const RecoveredImage&) = delete;
    RecoveredImage& operator=(const RecoveredImage&) = delete;
    ~RecoveredImage();
};

// Reads one archive from `source`. Returns RC_OK when nothing was wrong,
// RC_RECOVERED when problems were worked around, or the code of what made
// the archive unreadable: RC_NO_MEMORY, RC_SHORT_READ (no full header),
// RC_NOT_DMS, RC_FMS_ARCHIVE, RC_ENCRYPTED (no password given),
// RC_NO_TRACK_HEADER (no disk track found), RC_BAD_PASSWORD (with a
// password, no disk track came out intact). `decoders` carries over from
// archive to archive as in the ordinary walk.
ResultCode recover_archive(Decoders& decoders, const ByteSource& source, const RecoveryRequest& request,
                           RecoveredImage& result);

}  // namespace vrax
