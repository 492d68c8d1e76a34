/*
 * Feeds an archive in memory to the vrax library through callbacks and gathers what comes back.
 * Each attempt has its own Run, passed as the context pointer, which holds the read position, the
 * image so far and the reports. A plain walk goes first and its image is returned without notices
 * if it succeeds; otherwise, unless the failure is final, the archive is walked again from the
 * start with VRAX_RECOVER, and the tracks reported damaged are turned into block ranges.
 */
#include "readdisk/dms_input.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "readdisk/error.h"
#include "readdisk/image.h"
#include "vrax/vrax.h"

namespace readdisk {
namespace {

struct Run {
    explicit Run(const std::vector<std::uint8_t>& a) : archive(&a) {}
    const std::vector<std::uint8_t>* archive;
    std::size_t read_at = 0;
    std::vector<std::uint8_t> image;
    bool too_large = false;
    vrax_recovery recovery{};
    bool recovered = false;
    std::vector<std::string> problems;
};

// Near the end fewer bytes than asked for are copied, and after it none, so the return value is 0.
std::size_t read_archive(void* context, void* buffer, std::size_t size) {
    auto& run = *static_cast<Run*>(context);
    const std::size_t n = std::min(size, run.archive->size() - run.read_at);
    std::memcpy(buffer, run.archive->data() + run.read_at, n);
    run.read_at += n;
    return n;
}

int write_image(void* context, const void* data, std::size_t size) {
    auto& run = *static_cast<Run*>(context);
    // Tested before the append, so the image never passes the limit; too_large lets unpack_dms
    // tell this stop from other failures.
    if (run.image.size() + size > MAX_IMAGE_SIZE) {
        run.too_large = true;
        return 1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    run.image.insert(run.image.end(), bytes, bytes + size);
    return 0;
}

void on_problem(void* context, const vrax_problem* problem) {
    char text[VRAX_PROBLEM_TEXT_SIZE];
    vrax_problem_text(problem, text, sizeof text);
    static_cast<Run*>(context)->problems.emplace_back(text);
}

void on_recovered(void* context, const vrax_recovery* recovery) {
    auto& run = *static_cast<Run*>(context);
    run.recovery = *recovery;
    run.recovered = true;
}

int unpack(vrax_session* session, Run& run, unsigned flags) {
    vrax_stream stream{};
    stream.struct_size = sizeof stream;
    stream.context = &run;
    stream.read = read_archive;
    stream.write_image = write_image;
    stream.problem = on_problem;
    stream.recovered = on_recovered;
    vrax_options options{};
    options.struct_size = sizeof options;
    options.flags = flags;
    return vrax_process(session, VRAX_ACTION_UNPACK, &stream, &options);
}

}  // namespace

LoadedImage unpack_dms(const std::vector<std::uint8_t>& archive, const std::string& name) {
    const std::unique_ptr<vrax_session, void (*)(vrax_session*)> session(vrax_session_new(),
                                                                          vrax_session_free);
    if (!session) throw DiskError("out of memory");
    Run plain(archive);
    int rc = unpack(session.get(), plain, 0);
    if (rc == VRAX_OK) return LoadedImage{std::move(plain.image), {}, {}};
    if (plain.too_large) throw DiskError(name + " is too large for a disk image once unpacked");
    // What no walk can get past.
    if (rc == VRAX_ENCRYPTED || rc == VRAX_FMS_ARCHIVE || rc == VRAX_NOT_DMS ||
        rc == VRAX_NO_MEMORY || (rc == VRAX_SHORT_READ && archive.size() < 56))
        throw DiskError("cannot unpack " + name + ": " + vrax_result_text(rc));

    // A fresh Run, as the first one has moved its read position and may hold part of an image.
    Run recovered(archive);
    rc = unpack(session.get(), recovered, VRAX_RECOVER);
    if (recovered.too_large) throw DiskError(name + " is too large for a disk image once unpacked");
    if (rc != VRAX_OK && rc != VRAX_RECOVERED)
        throw DiskError("cannot unpack " + name + ": " + vrax_result_text(rc));
    LoadedImage loaded{std::move(recovered.image), {}, {}};
    // Added even when the second walk returns VRAX_OK, since the plain one failed.
    loaded.notices.push_back(name + " is damaged; it was unpacked by the recovery walk");
    for (const auto& p : recovered.problems) loaded.notices.push_back(name + ": " + p);
    // A track size of 0 would make the minus 1 below wrap round.
    if (recovered.recovered && recovered.recovery.track_size > 0) {
        // Track n lies at (n - lowest) * track size in the image.
        const std::uint64_t size = recovered.recovery.track_size;
        for (unsigned i = 0; i < recovered.recovery.damaged_count && i < 80; ++i) {
            const int n = recovered.recovery.damaged[i] - recovered.recovery.lowest_track;
            // Left out before the cast to unsigned would make a huge number of it.
            if (n < 0) continue;
            // Every block the track touches, also one it shares with a neighbour.
            const auto first = static_cast<std::uint32_t>(std::uint64_t(n) * size / BLOCK_SIZE);
            // With 1000-byte tracks and 512-byte blocks, track 0 covers blocks 0 to 1 and track 1
            // blocks 1 to 3, so block 1 is listed twice.
            const auto last = static_cast<std::uint32_t>((std::uint64_t(n + 1) * size - 1) / BLOCK_SIZE);
            loaded.damaged.push_back({first, last});
        }
    }
    return loaded;
}

}  // namespace readdisk
