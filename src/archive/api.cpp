// The calls of the public header that take whole archives in memory, and
// the argument checks in front of the archive walk.
#include <cstdlib>
#include <cstring>

#include "archive/format.h"
#include "archive/options.h"
#include "archive/recover.h"
#include "archive/session.h"
#include "archive/walk.h"
#include "common/decode_result.h"
#include "common/track_format.h"
#include "vrax/vrax.h"

namespace vrax {

namespace {

constexpr unsigned KNOWN_FLAGS = VRAX_RECOVER | VRAX_USE_KEY;

// Each appended member begins where the layout before it ended, padding
// included: a struct_size from an older header covers none of it.
static_assert(offsetof(vrax_options, key) >= VRAX_OPTIONS_SIZE_V1, "vrax_options grows by appending only");
static_assert(offsetof(vrax_stream, read_error) >= VRAX_STREAM_SIZE_V1, "vrax_stream grows by appending only");

// A caller's growing struct as this library's own: the members its
// struct_size covers, the rest absent. False when the size is below the
// first layout, or above ours with a member set that this library does not
// know.
template <typename Struct>
bool take_struct(const Struct& given, std::size_t first_size, Struct& taken) {
    const std::size_t size = given.struct_size;
    if (size < first_size) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&given);
    for (std::size_t i = sizeof(Struct); i < size; ++i)
        if (bytes[i] != 0) return false;
    taken = Struct{};
    std::memcpy(&taken, &given, size < sizeof(Struct) ? size : sizeof(Struct));
    taken.struct_size = sizeof(Struct);
    return true;
}


struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

std::size_t read_memory(void* context, void* buffer, std::size_t size) {
    auto* in = static_cast<MemoryInput*>(context);
    const std::size_t n = size < in->size - in->at ? size : in->size - in->at;
    if (n > 0) std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return n;
}

// The image of vrax_unpack, grown by doubling from its first size.
struct MemoryImage {
    MemoryInput input;
    std::size_t first_capacity = 64 * 1024;
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool out_of_memory = false;
};

// The image size that the track headers of an archive in memory promise:
// a first size for the image, so that a whole disk is written once rather
// than copied at every doubling. Nothing is checked here, the walk does
// that; damage only makes the guess wrong, and it is bounded by what 80
// tracks of the largest size would make.
std::size_t promised_image_size(const std::uint8_t* archive, std::size_t size) {
    constexpr std::size_t LIMIT = 80 * TRACK_BUFFER_SIZE;
    std::size_t total = 0;
    std::size_t at = ARCHIVE_HEADER_SIZE;
    while (size >= TRACK_HEADER_SIZE && at <= size - TRACK_HEADER_SIZE && has_track_magic(archive + at) &&
           total < LIMIT) {
        const TrackHeader t = parse_track_header(archive + at);
        if (is_disk_track(t.track_number, t.Ulength)) total += t.Ulength;
        at += TRACK_HEADER_SIZE + t.Plength;
    }
    return total < LIMIT ? total : LIMIT;
}

int write_memory(void* context, const void* bytes, std::size_t size) {
    auto* image = static_cast<MemoryImage*>(context);
    if (size > image->capacity - image->size) {
        std::size_t capacity = image->capacity != 0 ? image->capacity : image->first_capacity;
        while (capacity - image->size < size) {
            if (capacity > SIZE_MAX / 2) return image->out_of_memory = true, 1;
            capacity *= 2;
        }
        void* grown = std::realloc(image->data, capacity);
        if (grown == nullptr) return image->out_of_memory = true, 1;
        image->data = static_cast<unsigned char*>(grown);
        image->capacity = capacity;
    }
    std::memcpy(image->data + image->size, bytes, size);
    image->size += size;
    return 0;
}

std::size_t read_image_input(void* context, void* buffer, std::size_t size) {
    return read_memory(&static_cast<MemoryImage*>(context)->input, buffer, size);
}


}  // namespace

bool take_options(const vrax_options* caller, vrax_options& taken) {
    taken = vrax_options{sizeof(vrax_options), nullptr, 0, 0};
    if (caller != nullptr && !take_struct(*caller, VRAX_OPTIONS_SIZE_V1, taken)) return false;
    if ((taken.flags & ~KNOWN_FLAGS) != 0) return false;
    return (taken.flags & VRAX_USE_KEY) == 0 || taken.key <= 0xFFFF;
}

StartKey start_key_of(const vrax_options& options) {
    if ((options.flags & VRAX_USE_KEY) != 0) return {true, static_cast<std::uint16_t>(options.key)};
    return start_key_of(options.password);
}

}  // namespace vrax

using namespace vrax;

extern "C" {

int vrax_process(vrax_session* session, int action, const vrax_stream* caller_stream,
                 const vrax_options* caller_options) {
    if (session == nullptr || caller_stream == nullptr) return VRAX_INVALID_ARGUMENT;
    vrax_stream given{};
    vrax_options options{sizeof(vrax_options), nullptr, 0, 0};
    if (!take_struct(*caller_stream, VRAX_STREAM_SIZE_V1, given)) return VRAX_INVALID_ARGUMENT;
    if (caller_options != nullptr && !take_struct(*caller_options, VRAX_OPTIONS_SIZE_V1, options))
        return VRAX_INVALID_ARGUMENT;
    if (given.read == nullptr || (options.flags & ~KNOWN_FLAGS) != 0) return VRAX_INVALID_ARGUMENT;
    if ((options.flags & VRAX_USE_KEY) != 0 && options.key > 0xFFFF) return VRAX_INVALID_ARGUMENT;
    if (action < VRAX_ACTION_HEADER || action > VRAX_ACTION_BANNER) return VRAX_INVALID_ARGUMENT;
    // A callback that called into its own session would overwrite the
    // buffers of the call under way, the bytes handed to it among them.
    if (session->in_call) return VRAX_INVALID_ARGUMENT;
    // Cleared however the call ends, also by a C++ callback's exception.
    struct InCall {
        bool& flag;
        ~InCall() { flag = false; }
    };
    session->in_call = true;
    const InCall in_call{session->in_call};
    session->read_failed = false;
    const vrax_stream& stream = given;
    const bool recover = (options.flags & VRAX_RECOVER) != 0;
    const auto kind = static_cast<vrax_action>(action);
    int rc;
    if (recover && (action == VRAX_ACTION_TEST || action == VRAX_ACTION_UNPACK))
        rc = recover_archive(*session, kind, stream, start_key_of(options));
    else
        rc = walk_archive(*session, kind, stream, start_key_of(options));
    // Whatever the walk made of the early end, the input was not all there.
    return session->read_failed ? VRAX_READ_ERROR : rc;
}

int vrax_test(vrax_session* session, const void* archive, size_t archive_size, const vrax_options* options) {
    if (archive == nullptr && archive_size != 0) return VRAX_INVALID_ARGUMENT;
    MemoryInput input{static_cast<const std::uint8_t*>(archive), archive_size};
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &input;
    stream.read = read_memory;
    return vrax_process(session, VRAX_ACTION_TEST, &stream, options);
}

int vrax_unpack(vrax_session* session, const void* archive, size_t archive_size, const vrax_options* options,
                unsigned char** image, size_t* image_size) {
    if (image != nullptr) *image = nullptr;
    if (image_size != nullptr) *image_size = 0;
    if (image == nullptr || image_size == nullptr || (archive == nullptr && archive_size != 0))
        return VRAX_INVALID_ARGUMENT;
    MemoryImage out{{static_cast<const std::uint8_t*>(archive), archive_size}};
    if (archive != nullptr) {
        const std::size_t promised = promised_image_size(static_cast<const std::uint8_t*>(archive), archive_size);
        if (promised > out.first_capacity) out.first_capacity = promised;
    }
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &out;
    stream.read = read_image_input;
    stream.write_image = write_memory;
    int rc = vrax_process(session, VRAX_ACTION_UNPACK, &stream, options);
    if (out.out_of_memory) rc = VRAX_NO_MEMORY;
    if (out.size == 0) {
        std::free(out.data);
        out.data = nullptr;
    }
    *image = out.data;
    *image_size = out.size;
    return rc;
}

void vrax_free(void* memory) { std::free(memory); }

const char* vrax_version(void) { return VRAX_VERSION_STRING; }

}
