#include "archive/process.h"

#include <sys/stat.h>

#include <cstdlib>

#include "archive/decrypt.h"
#include "archive/format.h"
#include "archive/views.h"
#include "common/checksum.h"
#include "common/track_format.h"
#include "decoders/decoders.h"

namespace vrax {

namespace {

// The two zero-filled work buffers of one archive; the history belongs to
// the decoders.
struct WorkBuffers {
    std::uint8_t* packed = nullptr;
    std::uint8_t* unpacked = nullptr;

    bool allocate() {
        packed = static_cast<std::uint8_t*>(std::calloc(TRACK_BUFFER_SIZE, 1));
        if (packed) unpacked = static_cast<std::uint8_t*>(std::calloc(UNPACKED_BUFFER_SIZE, 1));
        return unpacked != nullptr;
    }
    ~WorkBuffers() {
        std::free(unpacked);
        std::free(packed);
    }
};

struct TrackContext {
    RunState& run;
    std::FILE* input;
    std::FILE* output;  // u only
    WorkBuffers& buffers;
    Command command;
    Verbosity verbosity;
    bool decrypt;
};

// Decodes a track the command needs and checks its sum. With a password in
// use, any failure is blamed on the password.
ResultCode decode_and_check(TrackContext& ctx, const TrackHeader& t, bool map_to_password) {
    std::uint8_t* unpacked = ctx.buffers.unpacked;
    ResultCode rc = decode_track(ctx.run.decoders, {ctx.buffers.packed, TRACK_BUFFER_SIZE},
                                 {unpacked, UNPACKED_BUFFER_SIZE}, t.Rlength, t.Ulength, t.Cmode, t.Cflag);
    if (rc == RC_OK && sum16(unpacked, t.Ulength) != t.USUM) rc = RC_CHECKSUM;
    if (rc != RC_OK && map_to_password) rc = RC_BAD_PASSWORD;
    return rc;
}

ResultCode process_track(TrackContext& ctx) {
    std::uint8_t* packed = ctx.buffers.packed;
    const std::size_t got = std::fread(packed, 1, TRACK_HEADER_SIZE, ctx.input);
    if (got == 0) return RC_END_OF_FILE;
    if (got < TRACK_HEADER_SIZE) return RC_SHORT_READ;
    if (!has_track_magic(packed)) return RC_NO_TRACK_HEADER;
    if (!track_header_crc_matches(packed)) return RC_TRACK_HEADER_CRC;
    const TrackHeader t = parse_track_header(packed);

    if (ctx.command == CMD_VIEW_FULL) print_track_row(t);
    if (t.Plength > TRACK_BUFFER_SIZE || t.Rlength > TRACK_BUFFER_SIZE || t.Ulength > TRACK_BUFFER_SIZE)
        return RC_TRACK_TOO_BIG;
    if (std::fread(packed, 1, t.Plength, ctx.input) < t.Plength) return RC_SHORT_READ;
    if (crc16(packed, t.Plength) != t.DCRC) return RC_TRACK_DATA_CRC;
    if (ctx.decrypt && t.track_number != FILEID_TRACK) decrypt_block(ctx.run.running_key, packed, t.Plength);

    if (ctx.command == CMD_UNPACK && is_disk_track(t.track_number, t.Ulength)) {
        if (const ResultCode rc = decode_and_check(ctx, t, ctx.decrypt); rc != RC_OK) return rc;
        if (std::fwrite(ctx.buffers.unpacked, 1, t.Ulength, ctx.output) < t.Ulength) return RC_WRITE_ERROR;
        if (ctx.verbosity == VERBOSITY_VERBOSE) {
            std::fputs("#", stderr);
            std::fflush(stderr);
        }
    } else if (ctx.command == CMD_SHOW_BANNER && t.track_number == BANNER_TRACK) {
        if (const ResultCode rc = decode_and_check(ctx, t, ctx.decrypt); rc != RC_OK) return rc;
        print_text_track(ctx.buffers.unpacked, t.Ulength);
    } else if (ctx.command == CMD_SHOW_DIZ && t.track_number == FILEID_TRACK) {
        // Track 80 is stored plain, so its failures are its own.
        if (const ResultCode rc = decode_and_check(ctx, t, false); rc != RC_OK) return rc;
        print_text_track(ctx.buffers.unpacked, t.Ulength);
    }
    return RC_OK;
}

// True when `name` is the very file that `input` reads (same device and
// inode): creating it for writing would destroy the archive before it is read.
bool names_input_file(const char* name, std::FILE* input) {
    struct stat out_st {};
    struct stat in_st {};
    if (::stat(name, &out_st) != 0 || ::fstat(fileno(input), &in_st) != 0) return false;
    return out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino;
}

// Steps from the header on; `open_output` is called for u once the header
// has been accepted, and returns the image stream or null.
template <typename OpenOutput>
ResultCode run_archive(RunState& run, WorkBuffers& buffers, std::FILE* input, const char* input_name,
                       const ArchiveRequest& req, OpenOutput open_output) {
    std::uint8_t* packed = buffers.packed;
    if (std::fread(packed, 1, ARCHIVE_HEADER_SIZE, input) < ARCHIVE_HEADER_SIZE) return RC_SHORT_READ;
    if (!has_archive_magic(packed)) return RC_NOT_DMS;
    if (!archive_header_crc_matches(packed)) return RC_HEADER_CRC;
    const ArchiveHeader header = parse_archive_header(packed);
    run.running_key = req.password_key;

    const Command cmd = req.command;
    if (cmd == CMD_VIEW || cmd == CMD_VIEW_FULL) print_header_view(header, input_name);
    if (header.disk_type == DISK_TYPE_FMS) return RC_FMS_ARCHIVE;
    if (cmd == CMD_VIEW_FULL) print_table_head();
    const bool encrypted = (header.info_flags & INFO_ENCRYPTED) != 0;
    if ((cmd == CMD_UNPACK || cmd == CMD_SHOW_BANNER) && encrypted && !req.password_given) return RC_ENCRYPTED;

    std::FILE* output = nullptr;
    if (cmd == CMD_UNPACK) {
        ResultCode rc = RC_OK;
        output = open_output(rc);
        if (output == nullptr) return rc;
    }
    start_archive(run.decoders);

    TrackContext ctx{run, input, output, buffers, cmd, req.verbosity, encrypted && req.password_given};
    ResultCode rc = RC_OK;
    if (cmd == CMD_SHOW_BANNER) {
        rc = process_track(ctx);
    } else if (cmd != CMD_VIEW) {
        while ((rc = process_track(ctx)) == RC_OK) {
        }
        if (cmd == CMD_UNPACK && req.verbosity == VERBOSITY_VERBOSE) std::fputs("\n", stderr);
    }
    if (cmd == CMD_VIEW_FULL || cmd == CMD_SHOW_DIZ || cmd == CMD_SHOW_BANNER) std::printf("\n");
    if (rc == RC_END_OF_FILE || rc == RC_NO_TRACK_HEADER) rc = RC_OK;
    return rc;
}

}  // namespace

ResultCode process_archive_stream(RunState& run, std::FILE* input, const char* input_name, std::FILE* output,
                                  const ArchiveRequest& request) {
    WorkBuffers buffers;
    if (!buffers.allocate()) return RC_NO_MEMORY;
    std::FILE* image = output != nullptr ? output : stdout;
    return run_archive(run, buffers, input, input_name, request, [image](ResultCode&) { return image; });
}

ResultCode process_archive(RunState& run, const char* input_name, const char* output_name,
                           const ArchiveRequest& request) {
    WorkBuffers buffers;
    if (!buffers.allocate()) return RC_NO_MEMORY;
    std::FILE* input = stdin;
    if (input_name != nullptr) {
        input = std::fopen(input_name, "rb");
        if (input == nullptr) return RC_OPEN_INPUT;
        // A directory opens here but cannot be read; say so plainly.
        struct stat st {};
        if (::fstat(fileno(input), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(input);
            return RC_OPEN_INPUT;
        }
    }
    std::FILE* output = nullptr;
    bool output_opened = false;
    auto open_output = [&](ResultCode& rc) -> std::FILE* {
        if (output_name == nullptr) return output = stdout;
        if (names_input_file(output_name, input)) {
            rc = RC_OPEN_OUTPUT;
            return nullptr;
        }
        output = std::fopen(output_name, "wb");
        if (output == nullptr) rc = RC_OPEN_OUTPUT;
        output_opened = output != nullptr;
        return output;
    };
    ResultCode rc = run_archive(run, buffers, input, input_name, request, open_output);

    // Buffered bytes may fail to reach the file only when it is flushed or
    // closed; a successful unpacking must not hide that.
    if (output_opened) {
        if (std::fclose(output) != 0 && rc == RC_OK) rc = RC_WRITE_ERROR;
    } else if (output != nullptr) {
        if (std::fflush(output) != 0 && rc == RC_OK) rc = RC_WRITE_ERROR;
    }
    if (input != stdin) std::fclose(input);
    return rc;
}

}  // namespace vrax
