// u never destroys data: a failure leaves an image that was there before
// byte for byte as it was, and leaves nothing else behind; where there was
// none, the tracks written before the failure are kept under the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t TRACK = 11264;

struct Archives {
    Bytes image = concat({sample_bytes(TRACK, 1), sample_bytes(TRACK, 2)});
    Bytes track0 = Bytes(image.begin(), image.begin() + TRACK);
    Bytes track1 = Bytes(image.begin() + TRACK, image.end());
    Bytes good = concat({make_archive_header({.highest_track = 1}), stored_track(0, track0), stored_track(1, track1)});
    // The second track's data CRC is wrong.
    Bytes damaged = [this] {
        Bytes a = good;
        a.back() ^= 0xFF;
        return a;
    }();
    Bytes encrypted = [this] {
        std::uint16_t key = key_of("secret");
        return concat({make_archive_header({.info_flags = 0x0002, .highest_track = 1}),
                       encrypted_track(0, track0, key), encrypted_track(1, track1, key)});
    }();
};

class SafeOutput : public ::testing::Test {
protected:
    RunOutput vrax(const std::vector<std::string>& args) {
        RunOptions options;
        options.cwd = dir.path().string();
        return run_vrax(args, options);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
    Archives a;
};

TEST_F(SafeOutput, AFailureLeavesAnEarlierImageAsItWas) {
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        {"wrong password", a.encrypted, {"-p", "wrong"},
         "Error unpacking file A.dms . The password is probably wrong.\n\n"},
        {"damaged track", a.damaged, {}, "Error in file A.dms : track data CRC error !\n\n"},
        {"no password", a.encrypted, {}, "Can't process file A.dms : file is encrypted !\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "A.dms", c.archive);
        write_file(dir / "A.adf", a.image);
        ::chmod((dir / "A.adf").c_str(), 0640);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"u", "A"});
        const auto r = vrax(args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "A.adf"), a.image);
        EXPECT_EQ(files(), (std::vector<std::string>{"A.adf", "A.dms"}));
    }
}

TEST_F(SafeOutput, ASuccessReplacesAnEarlierImageAndKeepsItsMode) {
    write_file(dir / "A.dms", a.encrypted);
    write_text(dir / "A.adf", "an older image\n");
    ::chmod((dir / "A.adf").c_str(), 0640);
    const auto r = vrax({"-p", "secret", "u", "A"});
    EXPECT_EQ(r.err, "File A.dms was correctly unpacked to A.adf\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "A.adf"), a.image);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "A.adf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(files(), (std::vector<std::string>{"A.adf", "A.dms"}));
}

// Through a symbolic link, the file it leads to is replaced; the link stays.
TEST_F(SafeOutput, ALinkedImageIsReplacedWhereItLies) {
    write_file(dir / "A.dms", a.good);
    fs::create_directory(dir.path() / "images");
    write_text(dir / "images/real.adf", "old\n");
    fs::create_symlink("images/real.adf", dir.path() / "A.adf");
    EXPECT_EQ(vrax({"-q", "u", "A"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "A.adf"));
    EXPECT_EQ(read_file(dir / "images/real.adf"), a.image);
    write_file(dir / "A.dms", a.damaged);
    EXPECT_EQ(vrax({"-q", "u", "A"}).status, 1);
    EXPECT_EQ(read_file(dir / "images/real.adf"), a.image);
    EXPECT_EQ(files(), (std::vector<std::string>{"A.adf", "A.dms", "images"}));
}

// As a u that fails part-way always did: the tracks before the failure.
TEST_F(SafeOutput, WithoutAnEarlierImageAFailureKeepsThePartialImage) {
    write_file(dir / "A.dms", a.damaged);
    const auto r = vrax({"u", "A"});
    EXPECT_EQ(r.err, "Error in file A.dms : track data CRC error !\n\n");
    EXPECT_EQ(read_file(dir / "A.adf"), a.track0);
    EXPECT_EQ(files(), (std::vector<std::string>{"A.adf", "A.dms"}));
}

// Anything that is not a regular file is written directly.
TEST_F(SafeOutput, DevicesAndTheStandardOutputAreWrittenDirectly) {
    write_file(dir / "A.dms", a.good);
    EXPECT_EQ(vrax({"u", "A", "+/dev/null"}).err, "File A.dms was correctly unpacked to /dev/null\n\n");
    const auto r = vrax({"u", "A", "+stdout"});
    EXPECT_EQ(r.out, text_of(a.image));
    EXPECT_EQ(files(), (std::vector<std::string>{"A.dms"}));
}

// z writes its .adz the same way: a gzip that fails leaves an earlier one
// alone, and where there was none keeps what gzip wrote.
TEST_F(SafeOutput, AFailedGzipLeavesAnEarlierAdzAsItWas) {
    write_file(dir / "A.dms", a.good);
    TempDir bin;
    write_text(bin / "gzip", "#!/bin/sh\necho half of it\nexit 1\n");
    ::chmod((bin / "gzip").c_str(), 0755);
    RunOptions options;
    options.cwd = dir.path().string();
    options.env.emplace_back("PATH", bin.path().string());
    write_text(dir / "A.adz", "an earlier conversion\n");
    EXPECT_EQ(run_vrax({"z", "A"}, options).err, "Can't convert file A.dms : gzip failed !\n\n");
    EXPECT_EQ(read_text(dir / "A.adz"), "an earlier conversion\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"A.adz", "A.dms"}));
    fs::remove(dir.path() / "A.adz");
    EXPECT_EQ(run_vrax({"z", "A"}, options).status, 1);
    EXPECT_EQ(read_text(dir / "A.adz"), "half of it\n");
}

}  // namespace
}  // namespace vrax::test
