#pragma once
// The listing: one record per entry, handed out as the walk reaches it, so
// that a listing of any length takes no more memory than one entry. Links
// come after every other entry.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "readdisk/sink.h"

namespace readdisk {

struct ListedEntry {
    enum class Kind { FILE, DIRECTORY, HARD_LINK, SOFT_LINK };
    Kind kind;
    std::string path;        // UTF-8 host path as shown (control characters as \xNN)
    std::uint64_t size = 0;  // files: bytes
    std::string date;        // as stored, no time zone: "YYYY-MM-DD HH:MM:SS.CC"
    std::timespec time{};    // the same as Unix time, taken as UTC
    std::uint32_t protect = 0;  // the Amiga protection bits
    std::string flags;          // them as "hsparwed" text
    std::string comment;        // UTF-8, shown like the path
    std::string target;         // links: what the link points at, as shown
    bool made = true;           // links: false when it would be skipped
};

// The listing's line for the entry, without a newline: flags, size ("dir",
// "link", "soft" for the others), date, path (a directory ends in '/'),
// " -> TARGET" for a link and " : COMMENT".
std::string listing_line(const ListedEntry& entry);

class Lister final : public EntrySink {
public:
    explicit Lister(std::function<void(const ListedEntry&)> out) : out_(std::move(out)) {}
    bool on_host() const override { return false; }
    void file(const EntryTable& t, int entry, const Block& header,
              const std::vector<std::uint8_t>& bytes) override;
    void enter_directory(const EntryTable& t, int entry, const Block& header) override;
    void leave_directory(const EntryTable&, int, const Block&) override {}
    void hard_link(const EntryTable& t, int link, const Block& header, int real, bool made,
                   const std::string& target) override;
    void soft_link(const EntryTable& t, int link, const Block& header,
                   const std::string& host_path, bool made, const std::string& target) override;
    void finish(const EntryTable&) override {}

private:
    void put(ListedEntry::Kind kind, const EntryTable& t, int entry, const Block& header,
             std::uint64_t size, const std::string& target, bool made);
    std::function<void(const ListedEntry&)> out_;
};

}  // namespace readdisk
