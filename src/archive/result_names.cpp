#include "vrax/vrax.h"

namespace {

struct ResultEntry {
    const char* name;
    const char* text;
};

// Indexed by the code.
constexpr ResultEntry RESULTS[] = {
    {"VRAX_OK", "success"},
    {"VRAX_END_OF_FILE", "end of the archive"},
    {"VRAX_NO_MEMORY", "not enough memory"},
    {"VRAX_OPEN_INPUT", "the archive cannot be opened"},
    {"VRAX_OPEN_OUTPUT", "the image cannot be created"},
    {"VRAX_NOT_DMS", "not a DMS archive"},
    {"VRAX_SHORT_READ", "unexpected end of the archive"},
    {"VRAX_HEADER_CRC", "archive header CRC error"},
    {"VRAX_NO_TRACK_HEADER", "track header not found"},
    {"VRAX_TRACK_TOO_BIG", "track too big"},
    {"VRAX_TRACK_HEADER_CRC", "track header CRC error"},
    {"VRAX_TRACK_DATA_CRC", "track data CRC error"},
    {"VRAX_CHECKSUM", "checksum error after unpacking"},
    {"VRAX_WRITE_ERROR", "the image cannot be written"},
    {"VRAX_UNPACK_ERROR", "error unpacking corrupt track data"},
    {"VRAX_UNKNOWN_MODE", "unknown compression mode"},
    {"VRAX_ENCRYPTED", "the archive is encrypted and no password was given"},
    {"VRAX_BAD_PASSWORD", "unpacking failed: the password is probably wrong"},
    {"VRAX_FMS_ARCHIVE", "an FMS file archive, not a disk image"},
    {"VRAX_GZIP_FAILED", "gzip failed"},
    {"VRAX_READDISK_FAILED", "readdisk failed"},
    {"VRAX_RECOVERED", "recovered; some tracks are damaged"},
    {"VRAX_INVALID_ARGUMENT", "invalid argument"},
    {"VRAX_READ_ERROR", "the archive cannot be read"},
    {"VRAX_KEY_AMBIGUOUS", "several keys decode the archive alike"},
    {"VRAX_KEY_NOT_FOUND", "no key decodes the archive"},
};
constexpr ResultEntry UNKNOWN = {"VRAX_UNKNOWN_RESULT", "unknown result code"};

const ResultEntry& entry(int code) {
    if (code < 0 || code >= static_cast<int>(sizeof RESULTS / sizeof RESULTS[0]) || RESULTS[code].name == nullptr)
        return UNKNOWN;
    return RESULTS[code];
}

}  // namespace

extern "C" {

const char* vrax_result_name(int code) { return entry(code).name; }
const char* vrax_result_text(int code) { return entry(code).text; }

}
