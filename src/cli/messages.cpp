#include "messages.h"

#include <cstdio>

namespace vrax {

void print_usage() {
    std::fputs("\n"
               // The program's own version, apart from the library's.
               " Vrax  v1.3  -  Portable DMS archive unpacker\n"
               " Usage: vrax [options] <command> {<dms_file[.dms]> [+output]} \n\n"
               " Commands :\n"
               "     t : Test DMS archives\n"
               "     u : Unpack DMS archives to disk images\n"
               "     z : Unpack to disk images and compress it with gzip\n"
               "     x : Extract files inside DMS archives using readdisk\n"
               "     v : View DMS archives information\n"
               "     f : View full information\n"
               "     d : Show attached FILEID.DIZ\n"
               "     b : Show attached Banner\n\n"
               " Options :\n"
               "    -q : Quiet\n"
               "    -v : Verbose\n"
               "    -d <destdir>  : Set destination directory\n"
               "    -p <password> : Decrypt encrypted archives using password\n"
               "\n",
               stdout);
}

namespace {
constexpr const char* UNPACK_FAILED_HINT =
    "This file seems ok, but the unpacking failed.\n"
    "This can be caused by a bug in Vrax. Please contact the author\n";
}

void report_result(vrax_result code, const char* input_name, const char* output_name) {
    const char* in = input_name != nullptr ? input_name : "stdin";
    const char* out = output_name != nullptr ? output_name : "stdout";
    FILE* e = stderr;
    switch (code) {
        case VRAX_OK:
        case VRAX_END_OF_FILE: return;
        case VRAX_NO_MEMORY: std::fputs("Not enough memory for buffers !\n", e); return;
        case VRAX_OPEN_INPUT: std::fprintf(e, "Can't open %s for reading !\n", in); return;
        case VRAX_OPEN_OUTPUT: std::fprintf(e, "Can't open %s for writing !\n", out); return;
        case VRAX_NOT_DMS: std::fprintf(e, "File %s is not a DMS archive !\n", in); return;
        // A read that failed cut the input short, as its end would have.
        case VRAX_SHORT_READ:
        case VRAX_READ_ERROR: std::fprintf(e, "Error reading file %s : unexpected end of file !\n", in); return;
        case VRAX_HEADER_CRC: std::fprintf(e, "Error in file %s : header CRC error !\n", in); return;
        case VRAX_NO_TRACK_HEADER: std::fprintf(e, "Error in file %s : track header not found !\n", in); return;
        case VRAX_TRACK_TOO_BIG: std::fprintf(e, "Error in file %s : track too big !\n", in); return;
        case VRAX_TRACK_HEADER_CRC: std::fprintf(e, "Error in file %s : track header CRC error !\n", in); return;
        case VRAX_TRACK_DATA_CRC: std::fprintf(e, "Error in file %s : track data CRC error !\n", in); return;
        case VRAX_CHECKSUM:
            std::fprintf(e, "Error in file %s : checksum error after unpacking !\n%s", in, UNPACK_FAILED_HINT);
            return;
        case VRAX_WRITE_ERROR: std::fprintf(e, "Error : can't write to file %s  !\n", out); return;
        case VRAX_UNPACK_ERROR:
            std::fprintf(e, "Error in file %s : error unpacking !\n%s", in, UNPACK_FAILED_HINT);
            return;
        case VRAX_UNKNOWN_MODE:
            std::fprintf(e, "Error in file %s : unknown compression mode used !\n", in);
            return;
        case VRAX_ENCRYPTED: std::fprintf(e, "Can't process file %s : file is encrypted !\n", in); return;
        case VRAX_BAD_PASSWORD:
            std::fprintf(e, "Error unpacking file %s . The password is probably wrong.\n", in);
            return;
        case VRAX_FMS_ARCHIVE:
            std::fprintf(e,
                         "Error in file %s : this file is not really a compressed disk image, but an FMS archive !\n",
                         in);
            return;
        case VRAX_GZIP_FAILED: std::fprintf(e, "Can't convert file %s : gzip failed !\n", in); return;
        case VRAX_READDISK_FAILED: std::fprintf(e, "Can't extract files from %s : readdisk failed !\n", in); return;
        case VRAX_KEY_AMBIGUOUS:
            std::fprintf(e, "Error in file %s : the key is uncertain, -r uses it all the same !\n", in);
            return;
        case VRAX_KEY_NOT_FOUND: std::fprintf(e, "Error in file %s : no key decodes it !\n", in); return;
        // Never the failure of an archive.
        case VRAX_RECOVERED:
        case VRAX_INVALID_ARGUMENT: break;
    }
    std::fprintf(e,
                 "Error while processing file  %s : internal error !\n"
                 "This is a bug in Vrax\n"
                 "Please contact the author\n",
                 in);
}

}  // namespace vrax
