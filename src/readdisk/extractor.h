#pragma once
// Writes the entries into the target directory, through descriptors opened
// relative to their parents (output.h): directories as the walk enters them,
// links at the end through a small cache of open directories, so that a
// link deep down does not reopen every directory above it.
#include <set>
#include <unordered_map>
#include <vector>

#include "readdisk/output.h"
#include "readdisk/sink.h"

namespace readdisk {

class Extractor final : public EntrySink {
public:
    // `target_fd` stays the caller's. With `sidecars`, NAME.uaem beside every entry.
    Extractor(const Image& image, int target_fd, bool sidecars);
    bool on_host() const override { return true; }
    void file(const EntryTable& t, int entry, const Block& header,
              const std::vector<std::uint8_t>& bytes) override;
    void enter_directory(const EntryTable& t, int entry, const Block& header) override;
    void leave_directory(const EntryTable& t, int entry, const Block& header) override;
    void hard_link(const EntryTable& t, int link, const Block& header, int real, bool made,
                   const std::string& target) override;
    void soft_link(const EntryTable& t, int link, const Block& header,
                   const std::string& host_path, bool made, const std::string& target) override;
    void finish(const EntryTable& t) override;

private:
    int current() const { return open_.empty() ? target_fd_ : open_.back().get(); }
    void write_sidecar(int dir_fd, const EntryTable& t, int entry, const Block& header);
    // The open directory of entry `dir`, opened through its nearest open parent.
    int directory(const EntryTable& t, int dir);
    // Closes the cached directories when there are many; before each link.
    void trim();

    const Image& image_;
    const int target_fd_;
    const bool sidecars_;
    std::vector<Fd> open_;  // the directories the walk is in, below the target
    std::unordered_map<int, Fd> cached_;
    std::set<int> touched_;  // directories whose time the links changed
};

}  // namespace readdisk
