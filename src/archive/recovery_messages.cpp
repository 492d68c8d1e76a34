/*
 * Turns a problem record into one line of English. A constant table pairs each problem kind with a
 * format and a tag saying which numbers that format takes; the lookup scans it for the kind, and
 * the tag selects the matching snprintf call. Nothing is stored between calls, and the text goes
 * only into the caller's buffer.
 */
#include "archive/recovery_messages.h"

#include <cstdio>
#include <cstring>

namespace vrax {

namespace {

// Which numbers of a problem its text shows, in order; "%s" after a count
// takes the plural "s". CHOICE picks the first text for a count of 1, the
// second (after the "|") for 0.
enum Fields { NONE, TRACK, TRACK_COUNT, TRACK_OFFSET, COUNT_OFFSET, CHOICE };

// The fields tag must agree with the format's conversions in number, type and order, because the
// arguments are passed as varargs and are not converted to fit.
struct ProblemText {
    int kind;
    Fields fields;
    const char* format;
};

// The first row with a matching kind wins, so a kind needs one row. NONE and CHOICE texts are
// printed as data, so a percent sign in them would appear literally.
constexpr ProblemText PROBLEM_TEXTS[] = {
    {VRAX_PROBLEM_HEADER_CRC, NONE, "Archive header : CRC error, used anyway"},
    {VRAX_PROBLEM_SKIPPED_BYTES, COUNT_OFFSET, "Skipped %llu byte%s at offset %llu"},
    {VRAX_PROBLEM_DATA_CRC, TRACK, "Track %d : data CRC error, decoded anyway"},
    {VRAX_PROBLEM_OTHER_DATA_CRC, TRACK, "Track %d : data CRC error, not part of the image"},
    {VRAX_PROBLEM_CUT_SHORT, TRACK_COUNT, "Track %d : cut short, %llu byte%s missing"},
    {VRAX_PROBLEM_UNPACK_ERROR, TRACK, "Track %d : error unpacking, filled with zeros"},
    {VRAX_PROBLEM_UNKNOWN_MODE, TRACK, "Track %d : unknown compression mode, filled with zeros"},
    {VRAX_PROBLEM_CHECKSUM, TRACK, "Track %d : checksum error after unpacking, decoded bytes kept"},
    {VRAX_PROBLEM_WRONG_LENGTH, TRACK_COUNT, "Track %d : %llu byte%s long, fitted to the track size"},
    {VRAX_PROBLEM_DUPLICATE, TRACK_OFFSET, "Track %d : stored twice, copy at offset %llu not used"},
    {VRAX_PROBLEM_MISSING, TRACK, "Track %d : missing, filled with zeros"},
    {VRAX_PROBLEM_OUT_OF_ORDER, TRACK, "Track %d : stored out of order, placed by its number"},
    {VRAX_PROBLEM_SUSPECT, TRACK, "Track %d : decoded from damaged history"},
    {VRAX_PROBLEM_HEADER_UNRELIABLE, NONE, "Archive header : CRC error, not trusted; tracks placed by their numbers"},
    {VRAX_PROBLEM_NO_HEADER, NONE, "No archive header : rebuilt from the track headers"},
    {VRAX_PROBLEM_ENCRYPTION_INFERRED, CHOICE,
     "Tracks : found encrypted, deciphered with the password|Tracks : found not encrypted, the password is not used"},
};

}  // namespace

}  // namespace vrax

// Returns what snprintf returns: the full length without the terminator, even when the text was
// cut to fit, so a result of size or more means truncation.
extern "C" int vrax_problem_text(const vrax_problem* problem, char* text, size_t size) {
    using namespace vrax;
    // No buffer: only the length is asked for.
    if (text == nullptr) size = 0;
    // A null problem gives an empty text and length 0.
    if (problem == nullptr) return std::snprintf(text, size, "%s", "");
    const vrax_problem& p = *problem;
    const auto count = static_cast<unsigned long long>(p.count);
    const auto offset = static_cast<unsigned long long>(p.offset);
    // Zero takes the plural too: a count of 1 gives "Skipped 1 byte at offset 512", a count of 0
    // or 3 gives "bytes".
    const char* plural = p.count == 1 ? "" : "s";
    for (const ProblemText& t : PROBLEM_TEXTS) {
        if (t.kind != p.kind) continue;
        switch (t.fields) {
            case NONE: return std::snprintf(text, size, "%s", t.format);
            case TRACK: return std::snprintf(text, size, t.format, p.track_number);
            case TRACK_COUNT: return std::snprintf(text, size, t.format, p.track_number, count, plural);
            case TRACK_OFFSET: return std::snprintf(text, size, t.format, p.track_number, offset);
            case COUNT_OFFSET: return std::snprintf(text, size, t.format, count, plural, offset);
            case CHOICE: {
                // A CHOICE format must contain a bar, as both results are located from its
                // position.
                const char* bar = std::strchr(t.format, '|');
                // The precision stops the output just before the bar; any count other than 1 takes
                // the text after it.
                if (p.count == 1) return std::snprintf(text, size, "%.*s", static_cast<int>(bar - t.format), t.format);
                return std::snprintf(text, size, "%s", bar + 1);
            }
        }
    }
    // Reached for a kind with no row in the table, so its number is still shown.
    return std::snprintf(text, size, "Unknown problem %d", p.kind);
}
