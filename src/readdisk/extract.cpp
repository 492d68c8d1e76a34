#include "readdisk/extract.h"

#include <exception>
#include <new>

#include "readdisk/error.h"
#include "readdisk/image.h"
#include "readdisk/output.h"
#include "readdisk/walk.h"

namespace readdisk {
namespace {

template <class Step>
Outcome guarded(Step step) {
    Outcome outcome;
    try {
        step(outcome);
    } catch (const DiskError& e) {
        outcome.error = e.what();
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

void unpack(std::vector<std::uint8_t> bytes, const std::string& dir, Outcome& outcome) {
    const Image image(std::move(bytes));
    const Fd target = open_target(dir);
    extract_tree(image, target.get(), outcome.notices);
}

}  // namespace

Outcome extract_image(std::vector<std::uint8_t> image, const std::string& dir) {
    return guarded([&](Outcome& o) { unpack(std::move(image), dir, o); });
}

Outcome extract_image_file(const std::string& image_path, const std::string& dir) {
    return guarded([&](Outcome& o) { unpack(load_image(image_path), dir, o); });
}

}  // namespace readdisk
