#pragma once
#include <cstdint>
#include <cstdio>

#include "common/result_code.h"
#include "common/types.h"
#include "decoders/decoder_state.h"

namespace vrax {

// What lives for the whole run: the decoders' carried state and the
// running key of the decryption.
struct RunState {
    Decoders decoders;
    std::uint16_t running_key = 0;
};

struct ArchiveRequest {
    Command command = CMD_TEST;  // CMD_VIEW .. CMD_UNPACK
    Verbosity verbosity = VERBOSITY_NORMAL;
    std::uint16_t password_key = 0;
    bool password_given = false;
};

// One archive through one command. input_name null: the standard input;
// output_name null: the standard output (used by u only).
ResultCode process_archive(RunState& run, const char* input_name, const char* output_name,
                           const ArchiveRequest& request);

// The same on streams the caller opened and closes: `input` is read from its
// current position, `output` (u only; null: the standard output) receives
// the image. `input_name` is only shown by the header view (null shows
// "stdin").
ResultCode process_archive_stream(RunState& run, std::FILE* input, const char* input_name,
                                  std::FILE* output, const ArchiveRequest& request);

// u into a stream the caller opened and closes (it is flushed here), with
// the archive read by name as process_archive reads it (null: the standard
// input). `output_fd` is the descriptor of the file behind `output`; when
// that file is the archive itself the result is RC_OPEN_OUTPUT, as for a
// name.
ResultCode process_archive_into(RunState& run, const char* input_name, std::FILE* output, int output_fd,
                                const ArchiveRequest& request);

}  // namespace vrax
