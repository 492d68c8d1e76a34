/*
 * Turns each entry reported by the walk into a ListedEntry and hands it to the caller's function
 * at once, keeping nothing between calls. The sink methods supply what differs by kind, and put()
 * reads the rest from the entry's header. Formatting is left to listing_line(), which needs only
 * the record.
 */
#include "readdisk/lister.h"

#include "readdisk/entry_text.h"
#include "readdisk/names.h"

namespace readdisk {

std::string listing_line(const ListedEntry& e) {
    using Kind = ListedEntry::Kind;
    const std::string size = e.kind == Kind::FILE        ? std::to_string(e.size)
                             : e.kind == Kind::DIRECTORY ? "dir"
                             : e.kind == Kind::HARD_LINK ? "link"
                                                         : "soft";
    std::string line = e.flags + " ";
    // Sizes are right-aligned in 8 columns, so 1234 gets four spaces; a longer one is not cut but
    // pushes the rest along.
    if (size.size() < 8) line.append(8 - size.size(), ' ');
    line += size + " " + e.date + " " + e.path;
    if (e.kind == Kind::DIRECTORY) line += "/";
    if (e.kind == Kind::HARD_LINK || e.kind == Kind::SOFT_LINK) line += " -> " + e.target;
    if (!e.comment.empty()) line += " : " + e.comment;
    return line;
}

void Lister::put(ListedEntry::Kind kind, const EntryTable& t, int entry, const Block& header,
                 std::uint64_t size, const std::string& target, bool made) {
    ListedEntry e;
    e.kind = kind;
    e.path = t.shown(entry);
    e.size = size;
    e.date = date_text(header);
    e.time = header.date();
    e.protect = header.u32(at::PROTECT);
    e.flags = flags_text(e.protect);
    // Converted first, because printable() expects UTF-8.
    e.comment = printable(utf8_of(header.comment()));
    e.target = target;
    e.made = made;
    // The record ends with this call, so a receiver that needs it later must copy it.
    out_(e);
}

// The size is the header's own figure; the bytes handed over are not looked at.
void Lister::file(const EntryTable& t, int entry, const Block& header,
                  const std::vector<std::uint8_t>&) {
    put(ListedEntry::Kind::FILE, t, entry, header, header.u32(at::BYTE_SIZE), "", true);
}

void Lister::enter_directory(const EntryTable& t, int entry, const Block& header) {
    put(ListedEntry::Kind::DIRECTORY, t, entry, header, 0, "", true);
}

// An entry that would be skipped is still listed, with `made` false in its record.
void Lister::hard_link(const EntryTable& t, int link, const Block& header, int, bool made,
                       const std::string& target) {
    put(ListedEntry::Kind::HARD_LINK, t, link, header, 0, target, made);
}

void Lister::soft_link(const EntryTable& t, int link, const Block& header, const std::string&,
                       bool made, const std::string& target) {
    put(ListedEntry::Kind::SOFT_LINK, t, link, header, 0, target, made);
}

}  // namespace readdisk
