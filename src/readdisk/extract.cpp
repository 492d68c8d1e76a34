#include "readdisk/extract.h"

#include <exception>
#include <new>

#include "readdisk/error.h"
#include "readdisk/image.h"
#include "readdisk/load.h"
#include "readdisk/output.h"

namespace readdisk {
namespace {

template <class Step>
Outcome guarded(Step step) {
    Outcome outcome;
    Report report;
    try {
        step(report);
    } catch (const DiskError& e) {
        outcome.error = e.what();
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    outcome.notices = std::move(report.notices);
    outcome.listing = std::move(report.listing);
    outcome.lost = report.lost;
    return outcome;
}

void unpack(std::vector<std::uint8_t> bytes, const std::string& dir, const Options& options,
            Report& report) {
    const Image image(std::move(bytes));
    if (options.list) {
        walk_disk(image, options, -1, report);
        return;
    }
    const Fd target = open_target(dir);
    walk_disk(image, options, target.get(), report);
}

}  // namespace

Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir,
                      const Options& options) {
    return guarded([&](Report& r) {
        unpack(unpack_image(std::move(image), "the image"), dir, options, r);
    });
}

Outcome extract_image_file(const std::string& image_path, const std::string& dir,
                           const Options& options) {
    return guarded([&](Report& r) { unpack(load_image(image_path), dir, options, r); });
}

}  // namespace readdisk
