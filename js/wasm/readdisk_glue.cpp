// The module's side of listDisk and extractFile: readdisk's walker over an
// image in the module's memory, its entries handed to JavaScript as records,
// or the bytes of one file. gzip-compressed images are decompressed on the
// JavaScript side.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "readdisk/entries.h"
#include "readdisk/error.h"
#include "readdisk/image.h"
#include "readdisk/lister.h"
#include "readdisk/walk.h"

namespace {

EM_JS(void, js_entry, (int call, int kind, const char* path, const char* host_path, double size,
                       const char* date, unsigned protect, const char* flags, const char* comment,
                       const char* target, int made, const char* line), {
    Module.vraxCalls[call].entry({
        kind: ['file', 'dir', 'link', 'soft'][kind], shown: UTF8ToString(path), path: UTF8ToString(host_path),
        size, date: UTF8ToString(date), protect: protect >>> 0, protection: UTF8ToString(flags),
        comment: UTF8ToString(comment), target: UTF8ToString(target), made: made !== 0, line: UTF8ToString(line)});
});
EM_JS(void, js_file, (int call, const void* data, size_t size), {
    Module.vraxCalls[call].file(HEAPU8.slice(data, data + size));
});
EM_JS(void, js_notice, (int call, const char* text), { Module.vraxCalls[call].notice(UTF8ToString(text)); });
EM_JS(void, js_disk_error, (int call, const char* text), { Module.vraxCalls[call].error(UTF8ToString(text)); });

// Lists every entry, with its host path beside the path as shown; or, with
// `wanted`, hands out the bytes of the file of that host path.
class Records final : public readdisk::EntrySink {
public:
    Records(int call, const char* wanted)
        : call_(call), wanted_(wanted != nullptr ? wanted : ""), picking_(wanted != nullptr),
          lister_([this](const readdisk::ListedEntry& e) { put(e); }) {}
    bool on_host() const override { return false; }
    void file(const readdisk::EntryTable& t, int entry, const readdisk::Block& header,
              const std::vector<std::uint8_t>& bytes) override {
        if (picking_) {
            if (t.path_of(entry) == wanted_) js_file(call_, bytes.data(), bytes.size());
            return;
        }
        host_path_ = t.path_of(entry);
        lister_.file(t, entry, header, bytes);
    }
    void enter_directory(const readdisk::EntryTable& t, int entry, const readdisk::Block& header) override {
        host_path_ = t.path_of(entry);
        if (!picking_) lister_.enter_directory(t, entry, header);
    }
    void leave_directory(const readdisk::EntryTable&, int, const readdisk::Block&) override {}
    void hard_link(const readdisk::EntryTable& t, int link, const readdisk::Block& header, int real, bool made,
                   const std::string& target) override {
        host_path_ = t.path_of(link);
        if (!picking_) lister_.hard_link(t, link, header, real, made, target);
    }
    void soft_link(const readdisk::EntryTable& t, int link, const readdisk::Block& header,
                   const std::string& host_path, bool made, const std::string& target) override {
        host_path_ = t.path_of(link);
        if (!picking_) lister_.soft_link(t, link, header, host_path, made, target);
    }
    void finish(const readdisk::EntryTable&) override {}

private:
    void put(const readdisk::ListedEntry& e) {
        using Kind = readdisk::ListedEntry::Kind;
        const int kind = e.kind == Kind::FILE ? 0 : e.kind == Kind::DIRECTORY ? 1 : e.kind == Kind::HARD_LINK ? 2 : 3;
        js_entry(call_, kind, e.path.c_str(), host_path_.c_str(), static_cast<double>(e.size), e.date.c_str(),
                 e.protect, e.flags.c_str(), e.comment.c_str(), e.target.c_str(), e.made,
                 readdisk::listing_line(e).c_str());
    }

    int call_;
    std::string wanted_;
    bool picking_;
    std::string host_path_;
    readdisk::Lister lister_;
};

// 0 when the walk went through (notices aside), 1 when something was
// skipped, 2 when the image could not be used at all.
int walk(int call, const void* data, std::size_t size, const char* wanted) {
    readdisk::Report report;
    report.notice = [call](const std::string& text) { js_notice(call, text.c_str()); };
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const readdisk::Image image(std::vector<std::uint8_t>(bytes, bytes + size));
        readdisk::Options options;
        options.list = true;
        Records records(call, wanted);
        readdisk::walk_disk(image, options, records, report);
    } catch (const std::bad_alloc&) {
        js_disk_error(call, "out of memory");
        return 2;
    } catch (const std::exception& e) {
        js_disk_error(call, e.what());
        return 2;
    }
    return report.lost ? 1 : 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int vrax_js_list_disk(int call, const void* image, size_t size) {
    return walk(call, image, size, nullptr);
}

// The bytes of the file whose host path is `path` go to the call's `file`.
EMSCRIPTEN_KEEPALIVE int vrax_js_extract_file(int call, const void* image, size_t size, const char* path) {
    return walk(call, image, size, path);
}

}  // extern "C"
