/*
 * Runs the program's jobs on a disk image held in memory or read from a file: unpacking, listing,
 * describing the volume and copying out one file. Each public function does its work inside
 * guarded(), which turns exceptions into an Outcome. Within it, prepare_image yields the bytes,
 * notices and damaged blocks; the notices go out first, and then an Image is built from the bytes.
 * Except for the volume description, walk_disk then drives a sink over that image: Extractor,
 * Lister or CopyOut.
 */
#include "readdisk/extract.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "readdisk/error.h"
#include "readdisk/extractor.h"
#include "readdisk/image.h"
#include "readdisk/info.h"
#include "readdisk/load.h"
#include "readdisk/output.h"

namespace readdisk {
namespace {

// Runs `step` and returns what came of it, so that standard exceptions do not reach the caller.
// Notices and listing lines gathered before an exception stay in the Outcome beside the error.
template <class Step>
Outcome guarded(const Printer& printer, Step step) {
    Outcome outcome;
    Report report;
    // The fallback lambda refers to the local `outcome`, so the report must not be used after this
    // call.
    report.notice = printer.notice ? printer.notice
                                   : [&](const std::string& n) { outcome.notices.push_back(n); };
    try {
        step(report, outcome);
    } catch (const DiskError& e) {
        // The bad_alloc handler has to stand before the one for std::exception, its base, or the
        // fixed message would never be chosen.
        outcome.error = e.what();
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    // Copied after the handlers, so a run that stopped early still tells whether something was
    // lost before that.
    outcome.lost = report.lost;
    return outcome;
}

// Only the wording for messages; read_input still receives the path as given.
std::string name_of(const std::string& path) {
    return path == "-" ? "the standard input" : path;
}

// -c: the one chosen file's bytes to a descriptor; anything else at that
// path is refused.
class CopyOut final : public EntrySink {
public:
    // `path` must come without slashes at either end, because the methods below compare its length
    // with that of an entry's path.
    CopyOut(std::string path, int out) : path_(std::move(path)), out_(out) {}
    bool on_host() const override { return false; }
    void file(const EntryTable& t, int entry, const Block&,
              const std::vector<std::uint8_t>& bytes) override {
        if (t.path_of(entry).size() != path_.size()) return;  // a file below a chosen directory
        // write() may take only part of the bytes: with 600 of 1000 written, the next round offers
        // the remaining 400. An interrupted call is repeated from the same place, and an empty
        // file writes nothing.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw DiskError("cannot write " + t.shown(entry) + ": " + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
    }
    // Equal length means that the chosen path itself is a directory. Other directories pass
    // without a word.
    void enter_directory(const EntryTable& t, int entry, const Block&) override {
        if (t.path_of(entry).size() == path_.size())
            throw DiskError(t.shown(entry) + " is a directory, not a file");
    }
    void leave_directory(const EntryTable&, int, const Block&) override {}
    void hard_link(const EntryTable& t, int link, const Block&, int, bool, const std::string&) override {
        throw DiskError(t.shown(link) + " is a link, not a file");
    }
    void soft_link(const EntryTable& t, int link, const Block&, const std::string&, bool,
                   const std::string&) override {
        throw DiskError(t.shown(link) + " is a link, not a file");
    }
    void finish(const EntryTable&) override {}

private:
    std::string path_;
    // Stays the caller's; nothing here closes it.
    int out_;
};

// Shared by both extract functions. The Image is built before the target is opened, so an image
// that fails its checks leaves the target untouched.
void unpack(LoadedImage loaded, const std::string& dir, const Options& given,
            const Printer& printer, Report& report, Outcome& outcome) {
    for (const auto& n : loaded.notices) report.notice(n);
    Options options = given;
    // Added to the blocks the caller already marked, not put in their place.
    options.damaged.insert(options.damaged.end(), loaded.damaged.begin(), loaded.damaged.end());
    const Image image(std::move(loaded.bytes));
    if (options.list) {
        // Each line goes to the printer or into the Outcome, never to both.
        Lister lister([&](const ListedEntry& e) {
            if (printer.line)
                printer.line(listing_line(e));
            else
                outcome.listing.push_back(listing_line(e));
        });
        // Listing returns before open_target, so `dir` is neither created nor opened.
        walk_disk(image, options, lister, report);
        return;
    }
    const Fd target = open_target(dir);
    // The extractor keeps a reference to the image and the bare descriptor number, so `image` and
    // `target` must live until the walk is over.
    Extractor extractor(image, target.get(), options.sidecars);
    walk_disk(image, options, extractor, report);
}

}  // namespace

Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir,
                      const Options& options, const Printer& printer) {
    // Loading happens inside the guarded step too, so a failure there ends up in Outcome::error
    // like one from the walk.
    return guarded(printer, [&](Report& r, Outcome& o) {
        unpack(prepare_image(std::move(image), "the image"), dir, options, printer, r, o);
    });
}

Outcome extract_image_file(const std::string& image_path, const std::string& dir,
                           const Options& options, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome& o) {
        unpack(prepare_image(read_input(image_path), name_of(image_path)), dir, options, printer,
               r, o);
    });
}

namespace {

// Needs no walk and no target. The Image constructor and volume_info run before the first line is
// printed, so an error from them leaves no partial output.
void info(LoadedImage loaded, bool machine, const Printer& printer, Report& report,
          Outcome& outcome) {
    for (const auto& n : loaded.notices) report.notice(n);
    const Image image(std::move(loaded.bytes));
    for (const auto& line : info_lines(volume_info(image), machine)) {
        if (printer.line)
            printer.line(line);
        else
            outcome.listing.push_back(line);
    }
}

// Overrides the caller's paths, list and sidecars; the other options stand, with the damaged
// blocks found on loading added.
void copy(LoadedImage loaded, const std::string& path, int out, const Options& given,
          Report& report) {
    for (const auto& n : loaded.notices) report.notice(n);
    Options options = given;
    options.damaged.insert(options.damaged.end(), loaded.damaged.begin(), loaded.damaged.end());
    options.paths = {path};
    options.list = true;
    options.sidecars = false;
    const Image image(std::move(loaded.bytes));
    // Brings the path into the form CopyOut compares: "/Work/a/" becomes "Work/a". The first loop
    // leaves a lone "/" for the second to remove. The walk itself gets the path as given.
    std::string chosen = path;
    while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
    while (!chosen.empty() && chosen.front() == '/') chosen.erase(0, 1);
    CopyOut sink(chosen, out);
    walk_disk(image, options, sink, report);
}

}  // namespace

Outcome image_info(std::vector<std::uint8_t> image, bool machine, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome& o) {
        info(prepare_image(std::move(image), "the image"), machine, printer, r, o);
    });
}

Outcome image_info_file(const std::string& image_path, bool machine, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome& o) {
        info(prepare_image(read_input(image_path), name_of(image_path)), machine, printer, r, o);
    });
}

Outcome copy_out(std::vector<std::uint8_t> image, const std::string& path, int out,
                 const Options& options, const Printer& printer) {
    // The Outcome is unused because the bytes go to the descriptor; only notices, errors and the
    // lost flag are reported.
    return guarded(printer, [&](Report& r, Outcome&) {
        copy(prepare_image(std::move(image), "the image"), path, out, options, r);
    });
}

Outcome copy_out_file(const std::string& image_path, const std::string& path, int out,
                      const Options& options, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome&) {
        copy(prepare_image(read_input(image_path), name_of(image_path)), path, out, options, r);
    });
}

Outcome list_image(std::vector<std::uint8_t> bytes, const Options& options,
                   const std::function<void(const ListedEntry&)>& out) {
    // With an empty Printer the notices collect in the Outcome. Entries already passed to `out`
    // are not taken back when a later error ends the run.
    return guarded({}, [&](Report& r, Outcome&) {
        LoadedImage loaded = prepare_image(std::move(bytes), "the image");
        for (const auto& n : loaded.notices) r.notice(n);
        const Image image(std::move(loaded.bytes));
        Options listing = options;
        listing.damaged.insert(listing.damaged.end(), loaded.damaged.begin(), loaded.damaged.end());
        listing.list = true;
        Lister lister(out);
        walk_disk(image, listing, lister, r);
    });
}

}  // namespace readdisk
