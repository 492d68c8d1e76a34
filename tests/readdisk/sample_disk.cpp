/*
 * Adds files and directories through AdfWriter and, in the same step, notes in a map the path and
 * contents that extraction should give. Going through the two local helpers for every entry keeps
 * disk and map in step. The numbers AdfWriter returns serve as parents for later entries and stay
 * in SampleDisk for tests that patch one.
 */
#include "sample_disk.h"

#include "readdisk/image.h"

namespace readdisk::test {

SampleDisk sample_disk(int dos_type, std::uint32_t blocks) {
    SampleDisk s{AdfWriter(dos_type, blocks)};
    AdfWriter& d = s.disk;
    const std::uint32_t root = d.root();
    const std::size_t per = d.ffs() ? BLOCK_SIZE : OFS_DATA_SIZE;
    const auto file = [&](std::uint32_t parent, const std::string& path, const std::string& name,
                          const Bytes& data) {
        s.tree[path] = text_of(data);
        return d.add_file(parent, name, data);
    };
    const auto dir = [&](std::uint32_t parent, const std::string& path, const std::string& name) {
        s.tree[path] = "<dir>";
        return d.add_dir(parent, name);
    };

    s.readme = file(root, "readme.txt", "readme.txt", vrax::test::sample_bytes(100, 1, true));
    file(root, "empty", "empty", {});
    file(root, "exact", "exact", vrax::test::sample_bytes(3 * per, 2));
    s.big = file(root, "big", "big", vrax::test::sample_bytes(100000, 3));
    s.docs = dir(root, "Docs", "Docs");
    s.notes = dir(s.docs, "Docs/Notes", "Notes");
    s.deep =
        file(s.notes, "Docs/Notes/deep.txt", "deep.txt", vrax::test::sample_bytes(600, 4, true));
    // The disk gets the single bytes C9 and E9; the map key holds their UTF-8 forms, C3 89 and C3
    // A9.
    file(s.docs, "Docs/\xC3\x89t\xC3\xA9", "\xC9t\xE9", vrax::test::sample_bytes(50, 5));
    dir(root, "Nothing", "Nothing");
    const std::uint32_t many = s.many = dir(root, "Many", "Many");
    for (int i = 0; i < 80; ++i) {
        std::string name = "n";
        name += std::to_string(i);
        // Each file holds its own name, so two swapped files show up.
        s.many_files.push_back(file(many, "Many/" + name, name, bytes_of(name)));
    }
    return s;
}

}  // namespace readdisk::test
