// The module's side of listDisk and extractFile: readdisk's walker over an
// image in the module's memory, listing it, or writing its files into a
// folder of the module's in-memory file system, from which the JavaScript
// side takes the file it was asked for. gzip-compressed images are
// decompressed on the JavaScript side.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "readdisk/error.h"
#include "readdisk/image.h"
#include "readdisk/output.h"
#include "readdisk/walk.h"

namespace {

EM_JS(void, js_listed, (int call, const char* line), { Module.vraxCalls[call].listed(UTF8ToString(line)); });
EM_JS(void, js_notice, (int call, const char* text), { Module.vraxCalls[call].notice(UTF8ToString(text)); });
EM_JS(void, js_disk_error, (int call, const char* text), { Module.vraxCalls[call].error(UTF8ToString(text)); });

// 0 when the walk went through (notices aside), 1 when something was
// skipped or written in part, 2 when the image or the folder could not be
// used at all.
int walk(int call, const void* data, std::size_t size, const char* dir, bool list) {
    readdisk::Report report;
    int status = 0;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const readdisk::Image image(std::vector<std::uint8_t>(bytes, bytes + size));
        readdisk::Options options;
        options.list = list;
        if (list) {
            readdisk::walk_disk(image, options, -1, report);
        } else {
            const readdisk::Fd target = readdisk::open_target(dir);
            readdisk::walk_disk(image, options, target.get(), report);
        }
    } catch (const std::bad_alloc&) {
        js_disk_error(call, "out of memory");
        status = 2;
    } catch (const std::exception& e) {
        js_disk_error(call, e.what());
        status = 2;
    }
    for (const auto& line : report.listing) js_listed(call, line.c_str());
    for (const auto& text : report.notices) js_notice(call, text.c_str());
    return status != 0 ? status : report.lost ? 1 : 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int vrax_js_list_disk(int call, const void* image, size_t size) {
    return walk(call, image, size, nullptr, true);
}

EMSCRIPTEN_KEEPALIVE int vrax_js_extract_disk(int call, const void* image, size_t size, const char* dir) {
    return walk(call, image, size, dir, false);
}

}  // extern "C"
