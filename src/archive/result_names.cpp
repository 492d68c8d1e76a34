// The name and text of every result, from one switch: the compiler checks
// that it covers every code of vrax_result (-Werror=switch).
#include "vrax/vrax.h"

namespace {

struct ResultEntry {
    const char* name;
    const char* text;
};

#define VRAX_RESULT(code, text) \
    case code: return {#code, text}

constexpr ResultEntry UNKNOWN = {"VRAX_UNKNOWN_RESULT", "unknown result code"};

// {null, null} for a value that is no code.
constexpr ResultEntry entry(vrax_result code) {
    switch (code) {
        VRAX_RESULT(VRAX_OK, "success");
        VRAX_RESULT(VRAX_END_OF_FILE, "end of the archive");
        VRAX_RESULT(VRAX_NO_MEMORY, "not enough memory");
        VRAX_RESULT(VRAX_OPEN_INPUT, "the archive cannot be opened");
        VRAX_RESULT(VRAX_OPEN_OUTPUT, "the image cannot be created");
        VRAX_RESULT(VRAX_NOT_DMS, "not a DMS archive");
        VRAX_RESULT(VRAX_SHORT_READ, "unexpected end of the archive");
        VRAX_RESULT(VRAX_HEADER_CRC, "archive header CRC error");
        VRAX_RESULT(VRAX_NO_TRACK_HEADER, "track header not found");
        VRAX_RESULT(VRAX_TRACK_TOO_BIG, "track too big");
        VRAX_RESULT(VRAX_TRACK_HEADER_CRC, "track header CRC error");
        VRAX_RESULT(VRAX_TRACK_DATA_CRC, "track data CRC error");
        VRAX_RESULT(VRAX_CHECKSUM, "checksum error after unpacking");
        VRAX_RESULT(VRAX_WRITE_ERROR, "the image cannot be written");
        VRAX_RESULT(VRAX_UNPACK_ERROR, "error unpacking corrupt track data");
        VRAX_RESULT(VRAX_UNKNOWN_MODE, "unknown compression mode");
        VRAX_RESULT(VRAX_ENCRYPTED, "the archive is encrypted and no password was given");
        VRAX_RESULT(VRAX_BAD_PASSWORD, "unpacking failed: the password is probably wrong");
        VRAX_RESULT(VRAX_FMS_ARCHIVE, "an FMS file archive, not a disk image");
        VRAX_RESULT(VRAX_GZIP_FAILED, "gzip failed");
        VRAX_RESULT(VRAX_READDISK_FAILED, "readdisk failed");
        VRAX_RESULT(VRAX_RECOVERED, "recovered; some tracks are damaged");
        VRAX_RESULT(VRAX_INVALID_ARGUMENT, "invalid argument");
        VRAX_RESULT(VRAX_READ_ERROR, "the archive cannot be read");
        VRAX_RESULT(VRAX_KEY_AMBIGUOUS, "several keys decode the archive alike");
        VRAX_RESULT(VRAX_KEY_NOT_FOUND, "no key decodes the archive");
    }
    return {nullptr, nullptr};
}

#undef VRAX_RESULT

// The codes run from 0 without a gap; counted here so that a code added to
// the switch needs no other change. Values past the last code up to the
// first unknown one lie within the enum's range.
constexpr int RESULT_COUNT = [] {
    int count = 0;
    while (entry(static_cast<vrax_result>(count)).name != nullptr) ++count;
    return count;
}();

ResultEntry entry(int code) { return code >= 0 && code < RESULT_COUNT ? entry(static_cast<vrax_result>(code)) : UNKNOWN; }

}  // namespace

extern "C" {

const char* vrax_result_name(int code) { return entry(code).name; }
const char* vrax_result_text(int code) { return entry(code).text; }

}
