#pragma once
// What an extraction left on disk, for comparing with what the image holds.
#include <map>
#include <string>

#include "support/process_runner.h"

namespace readdisk::test {

using vrax::test::read_text;
using vrax::test::TempDir;
using vrax::test::write_text;

// Every entry under `root` by relative path: a file's bytes, "<dir>" for a
// directory, "<fifo>" for a FIFO, "-> TARGET" for a symbolic link (never
// followed).
std::map<std::string, std::string> tree_of(const std::string& root);

}  // namespace readdisk::test
