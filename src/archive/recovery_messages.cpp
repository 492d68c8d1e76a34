#include "archive/recovery_messages.h"

#include <cstdio>

namespace vrax {

namespace {

// Which numbers of a problem its text shows, in order; "%s" after a count
// takes the plural "s".
enum Fields { NONE, TRACK, TRACK_COUNT, TRACK_OFFSET, COUNT_OFFSET };

struct ProblemText {
    ProblemKind kind;
    Fields fields;
    const char* format;
};

constexpr ProblemText PROBLEM_TEXTS[] = {
    {PROBLEM_HEADER_CRC, NONE, "Archive header : CRC error, used anyway"},
    {PROBLEM_SKIPPED_BYTES, COUNT_OFFSET, "Skipped %llu byte%s at offset %llu"},
    {PROBLEM_DATA_CRC, TRACK, "Track %d : data CRC error, decoded anyway"},
    {PROBLEM_OTHER_DATA_CRC, TRACK, "Track %d : data CRC error, not part of the image"},
    {PROBLEM_CUT_SHORT, TRACK_COUNT, "Track %d : cut short, %llu byte%s missing"},
    {PROBLEM_UNPACK_ERROR, TRACK, "Track %d : error unpacking, filled with zeros"},
    {PROBLEM_UNKNOWN_MODE, TRACK, "Track %d : unknown compression mode, filled with zeros"},
    {PROBLEM_CHECKSUM, TRACK, "Track %d : checksum error after unpacking, decoded bytes kept"},
    {PROBLEM_WRONG_LENGTH, TRACK_COUNT, "Track %d : %llu byte%s long, fitted to the track size"},
    {PROBLEM_DUPLICATE, TRACK_OFFSET, "Track %d : stored twice, copy at offset %llu not used"},
    {PROBLEM_MISSING, TRACK, "Track %d : missing, filled with zeros"},
    {PROBLEM_OUT_OF_ORDER, TRACK, "Track %d : stored out of order, placed by its number"},
};

constexpr const char* MISSING_TRACKS = "Tracks %d to %d : missing, filled with zeros";

}  // namespace

int format_missing_tracks(int first, int last, char* text, std::size_t size) {
    return std::snprintf(text, size, MISSING_TRACKS, first, last);
}

int format_problem(const Problem& p, char* text, std::size_t size) {
    const auto count = static_cast<unsigned long long>(p.count);
    const auto offset = static_cast<unsigned long long>(p.offset);
    const char* plural = p.count == 1 ? "" : "s";
    for (const ProblemText& t : PROBLEM_TEXTS) {
        if (t.kind != p.kind) continue;
        switch (t.fields) {
            case NONE: return std::snprintf(text, size, "%s", t.format);
            case TRACK: return std::snprintf(text, size, t.format, p.track);
            case TRACK_COUNT: return std::snprintf(text, size, t.format, p.track, count, plural);
            case TRACK_OFFSET: return std::snprintf(text, size, t.format, p.track, offset);
            case COUNT_OFFSET: return std::snprintf(text, size, t.format, count, plural, offset);
        }
    }
    return std::snprintf(text, size, "Unknown problem %u", static_cast<unsigned>(p.kind));
}

}  // namespace vrax
