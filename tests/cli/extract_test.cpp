// vrax x with the project's own readdisk: the files of a real OFS disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

#ifdef READDISK_BINARY
// vrax run in `dir`, with this build's readdisk first on PATH and its
// temporary image made in `dir` too.
RunOptions in_folder_with_readdisk(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path().string();
    o.env.push_back({"PATH", fs::path(READDISK_BINARY).parent_path().string() + ":/usr/bin:/bin"});
    o.env.push_back({"TMPDIR", dir.path().string()});
    return o;
}
#endif

TEST(ExtractWithReaddisk, SampleDiskGivesItsFiles) {
#ifndef READDISK_BINARY
    GTEST_SKIP() << "readdisk is not part of this build";
#else
    TempDir dir;
    const RunOptions o = in_folder_with_readdisk(dir);
    const std::string archive = std::string(VRAX_SOURCE_DIR) + "/examples/sample.dms";
    const auto r = run_vrax({"x", archive, "+files"}, o);
    EXPECT_EQ(r.err, "The files were correctly extracted from " + archive + "\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_text(dir / "files/s/startup-sequence"), "echo \"Hello from the sample disk\"\n");
    EXPECT_EQ(read_text(dir / "files/README").substr(0, 14), "This disk was ");
    EXPECT_EQ(fs::file_size(dir.path() / "files/docs/numbers.txt"), 20000u);
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 6u) << "files/, README, s/, startup-sequence, docs/, numbers.txt: no temporary image left";
#endif
}

// readdisk takes a word after its image that reads as its options for a
// usage error; such a folder reaches it behind "--", and other names that
// begin with '-' as they are.
TEST(ExtractWithReaddisk, IntoFoldersThatLookLikeOptions) {
#ifndef READDISK_BINARY
    GTEST_SKIP() << "readdisk is not part of this build";
#else
    TempDir dir;
    const RunOptions o = in_folder_with_readdisk(dir);
    const std::string archive = std::string(VRAX_SOURCE_DIR) + "/examples/sample.dms";
    for (const char* folder : {"-l", "-km", "-D5", "--", "-q"}) {
        const auto r = run_vrax({"-d", folder, "x", archive}, o);
        EXPECT_EQ(r.err, "The files were correctly extracted from " + archive + "\n\n") << folder;
        EXPECT_EQ(r.status, 0) << folder;
        EXPECT_EQ(read_text(dir / (std::string(folder) + "/s/startup-sequence")),
                  "echo \"Hello from the sample disk\"\n")
            << folder;
    }
#endif
}

}  // namespace
}  // namespace vrax::test
