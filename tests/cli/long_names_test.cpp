// Names are never cut: archives, folders and images with names of 511,
// 512, 513 and 4,000 characters are opened, written and reported in full;
// a name that the system refuses is reported in full too.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

// A relative folder path of exactly `length` characters, in components of
// about 100, made inside `root`.
std::string make_folder(const TempDir& root, std::size_t length) {
    std::string path;
    for (std::size_t i = 0; i < length; ++i) path += i % 101 == 100 ? '/' : 'd';
    if (path.back() == '/') path.back() = 'd';
    fs::create_directories(root.path() / path);
    return path;
}

class LongNames : public ::testing::Test {
protected:
    RunOutput vrax(const std::vector<std::string>& args) {
        RunOptions options;
        options.cwd = dir.path().string();
        return run_vrax(args, options);
    }
    TempDir dir;
    Bytes image = sample_bytes(11264, 3);
    Bytes archive = concat({make_archive_header({.highest_track = 0}), stored_track(0, image)});
};

TEST_F(LongNames, ArchivesAreOpenedUnderTheirWholeName) {
    for (const std::size_t length : {511u, 512u, 513u, 4000u}) {
        SCOPED_TRACE(length);
        // The archive's whole name, ".dms" added, has `length` characters.
        const std::string folder = make_folder(dir, length - 10);
        const std::string word = folder + "/abcde";
        write_file(dir / (word + ".dms"), archive);
        const auto r = vrax({"t", word});
        EXPECT_EQ(r.err, "File " + word + ".dms is ok\n\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(LongNames, ImagesAreWrittenUnderTheirWholeName) {
    write_file(dir / "a.dms", archive);
    for (const std::size_t length : {507u, 511u, 512u, 513u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string folder = make_folder(dir, length);
        const auto r = vrax({"-d", folder, "u", "a.dms"});
        EXPECT_EQ(r.err, "File a.dms was correctly unpacked to " + folder + "/a.adf\n\n");
        EXPECT_EQ(read_file(dir / (folder + "/a.adf")), image);
        // Nothing under a shortened name.
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 2u);
        fs::remove(dir.path() / (folder + "/a.adf"));
    }
}

TEST_F(LongNames, ANameTheSystemRefusesIsReportedInFull) {
    const std::string too_long(5000, 'n');
    const auto r = vrax({"t", too_long});
    EXPECT_EQ(r.err, "Can't open " + too_long + ".dms for reading !\n\n");
    EXPECT_EQ(r.status, 1);
    write_file(dir / "a.dms", archive);
    const std::string folder(300, 'f');  // one component longer than the system takes
    const auto u = vrax({"-d", folder, "u", "a.dms"});
    EXPECT_EQ(u.err, "Can't open " + folder + "/a.adf for writing !\n\n");
}

}  // namespace
}  // namespace vrax::test
