// Every archive of the sample corpus gives the result and output its
// manifest lists, through the built vrax.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/manifest.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// The first line the driver prints for a failing result.
std::string first_message_line(int code, const std::string& name) {
    // Each text holds exactly one %s, the place the archive path goes; the lookup below replaces
    // just that one.
    static const std::map<int, std::string> lines = {
        {5, "File %s is not a DMS archive !"},
        {6, "Error reading file %s : unexpected end of file !"},
        {7, "Error in file %s : header CRC error !"},
        {9, "Error in file %s : track too big !"},
        {10, "Error in file %s : track header CRC error !"},
        {11, "Error in file %s : track data CRC error !"},
        {12, "Error in file %s : checksum error after unpacking !"},
        {14, "Error in file %s : error unpacking !"},
        {15, "Error in file %s : unknown compression mode used !"},
        {16, "Can't process file %s : file is encrypted !"},
        {17, "Error unpacking file %s . The password is probably wrong."},
        {18, "Error in file %s : this file is not really a compressed disk image, but an FMS archive !"},
    };
    const auto it = lines.find(code);
    // The fallback has no newline, so it never equals the line cut from stderr, which ends in one
    // or is empty. An unlisted code therefore fails the row and names itself.
    if (it == lines.end()) return "(no message known for code " + std::to_string(code) + ")";
    std::string text = it->second;
    text.replace(text.find("%s"), 2, name);
    return text + "\n";
}

TEST(Corpus, EveryManifestRowGivesItsResultAndOutput) {
    if (!have_corpus())
        GTEST_SKIP() << "no sample corpus at " << VRAX_CORPUS_DIR;
    const auto rows = read_manifest();
    // Without this, a manifest with no rows would pass with nothing run.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.archive + " [" + ::testing::PrintToString(row.words) + "] " + row.description);
        TempDir dir;
        const std::string archive = (fs::path(VRAX_CORPUS_DIR) / row.archive).string();
        // The command is the row's last word, so any words before it stay ahead of it, and the
        // archive path and the +image argument follow.
        const std::string& command = row.words.back();
        std::vector<std::string> args = row.words;
        args.push_back(archive);
        const std::string image = dir / "image.adf";
        if (command == "u") args.push_back("+" + image);
        const auto r = run_vrax(args);
        // The exit status only tells success from failure; which result code it was shows in the
        // message compared below.
        EXPECT_EQ(r.status, row.result == 0 ? 0 : 1);
        if (row.result != 0) {
            // With no newline in stderr, find gives npos, and npos + 1 wraps to 0: the line is
            // then empty and the comparison fails.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), first_message_line(row.result, archive));
        }
        if (row.sha256 == "-") continue;
        // The u command is hashed by the image file it wrote, every other one by its standard
        // output.
        if (command == "u")
            EXPECT_EQ(sha256_hex(read_file(dir / "image.adf")), row.sha256);
        else
            EXPECT_EQ(sha256_hex(std::vector<std::uint8_t>(r.out.begin(), r.out.end())), row.sha256);
    }
}

}  // namespace
}  // namespace vrax::test
