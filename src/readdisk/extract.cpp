#include "readdisk/extract.h"

#include <exception>
#include <new>

#include "readdisk/error.h"
#include "readdisk/extractor.h"
#include "readdisk/image.h"
#include "readdisk/load.h"
#include "readdisk/output.h"

namespace readdisk {
namespace {

template <class Step>
Outcome guarded(const Printer& printer, Step step) {
    Outcome outcome;
    Report report;
    report.notice = printer.notice ? printer.notice
                                   : [&](const std::string& n) { outcome.notices.push_back(n); };
    try {
        step(report, outcome);
    } catch (const DiskError& e) {
        outcome.error = e.what();
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    outcome.lost = report.lost;
    return outcome;
}

void unpack(std::vector<std::uint8_t> bytes, const std::string& dir, const Options& options,
            const Printer& printer, Report& report, Outcome& outcome) {
    const Image image(std::move(bytes));
    if (options.list) {
        Lister lister([&](const ListedEntry& e) {
            if (printer.line)
                printer.line(listing_line(e));
            else
                outcome.listing.push_back(listing_line(e));
        });
        walk_disk(image, options, lister, report);
        return;
    }
    const Fd target = open_target(dir);
    Extractor extractor(image, target.get(), options.sidecars);
    walk_disk(image, options, extractor, report);
}

}  // namespace

Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir,
                      const Options& options, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome& o) {
        unpack(unpack_image(std::move(image), "the image"), dir, options, printer, r, o);
    });
}

Outcome extract_image_file(const std::string& image_path, const std::string& dir,
                           const Options& options, const Printer& printer) {
    return guarded(printer, [&](Report& r, Outcome& o) {
        unpack(load_image(image_path), dir, options, printer, r, o);
    });
}

Outcome list_image(std::vector<std::uint8_t> bytes, const Options& options,
                   const std::function<void(const ListedEntry&)>& out) {
    return guarded({}, [&](Report& r, Outcome&) {
        const Image image(unpack_image(std::move(bytes), "the image"));
        Options listing = options;
        listing.list = true;
        Lister lister(out);
        walk_disk(image, listing, lister, r);
    });
}

}  // namespace readdisk
