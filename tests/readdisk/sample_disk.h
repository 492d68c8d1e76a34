#pragma once
// One disk with a bit of everything, and the tree it should unpack to.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adf_writer.h"
#include "support/archive_builder.h"

namespace readdisk::test {

struct SampleDisk {
    explicit SampleDisk(AdfWriter d) : disk(std::move(d)) {}
    AdfWriter disk;
    std::map<std::string, std::string> tree;  // as tree_of() shows it
    std::uint32_t readme = 0, big = 0, docs = 0, notes = 0, deep = 0, many = 0;
    std::vector<std::uint32_t> many_files;
};

// readme.txt, empty, exact (three full blocks), big (100000 bytes: two
// extension blocks), Docs/Notes/deep.txt, Docs/\xC9t\xE9 (ISO-8859-1, written as UTF-8),
// Nothing/ (empty), and Many/ with 80 files, so hash chains hold several entries.
SampleDisk sample_disk(int dos_type = 1, std::uint32_t blocks = 1760);

using vrax::test::bytes_of;
using vrax::test::text_of;

}  // namespace readdisk::test
