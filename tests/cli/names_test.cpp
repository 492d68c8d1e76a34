#include <gtest/gtest.h>

#include <string>

#include "cli/names.h"

namespace vrax {
namespace {

struct NameCase {
    Command command;
    const char* destination_dir;  // null: no -d
    const char* archive_word;
    const char* output_word;  // with its '+', or null
    const char* input_name;   // null: standard input
    const char* output_name;  // null: standard output
};

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, BuildsInputAndOutputNames) {
    const auto& c = GetParam();
    std::string in;
    std::string out;
    const bool named_input = build_input_name(c.archive_word, in);
    ASSERT_EQ(named_input, c.input_name != nullptr);
    if (named_input) {
        EXPECT_EQ(in, c.input_name);
    }
    const bool named_output = build_output_name(c.command, c.destination_dir,
                                                c.output_word ? c.output_word + 1 : nullptr,
                                                named_input ? in.c_str() : nullptr, out);
    ASSERT_EQ(named_output, c.output_name != nullptr);
    if (named_output) {
        EXPECT_EQ(out, c.output_name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NameRules,
    ::testing::Values(
        NameCase{CMD_UNPACK, nullptr, "GAME", nullptr, "GAME.dms", "GAME.adf"},
        NameCase{CMD_UNPACK, nullptr, "game.DMS", nullptr, "game.DMS", "game.adf"},
        NameCase{CMD_UNPACK, nullptr, "A:\\ARC\\GAME", nullptr, "A:\\ARC\\GAME.dms", "A:\\ARC\\GAME.adf"},
        NameCase{CMD_UNPACK, nullptr, "disks/wb13", nullptr, "disks/wb13.dms", "wb13.adf"},
        NameCase{CMD_UNPACK, "out", "disks/wb13.dms", nullptr, "disks/wb13.dms", "out/wb13.adf"},
        NameCase{CMD_UNPACK, "/img/", "GAME", nullptr, "GAME.dms", "/img/GAME.adf"},
        NameCase{CMD_UNPACK, "A:", "GAME", nullptr, "GAME.dms", "A:/GAME.adf"},
        NameCase{CMD_UNPACK, nullptr, "ab", nullptr, "ab.dms", "ab.adf"},
        NameCase{CMD_UNPACK, nullptr, "a.dms.gz", nullptr, "a.dms.gz.dms", "a.dms.gz.adf"},
        NameCase{CMD_UNPACK, nullptr, ".dms", nullptr, ".dms", ".dms.adf"},
        NameCase{CMD_UNPACK, "out", ".dms", nullptr, ".dms", "out/.adf"},
        NameCase{CMD_UNPACK, nullptr, "", nullptr, ".dms", ".dms.adf"},
        NameCase{CMD_UNPACK, nullptr, "GAME", "+X.ADF", "GAME.dms", "X.ADF"},
        NameCase{CMD_UNPACK, "out", "GAME", "+X.ADF", "GAME.dms", "out/X.ADF"},
        NameCase{CMD_UNPACK, "out", "GAME", "+sub/", "GAME.dms", "out/sub/GAME.adf"},
        NameCase{CMD_UNPACK, nullptr, "GAME", "+/img/", "GAME.dms", "/img/GAME.adf"},
        NameCase{CMD_UNPACK, "out", "GAME", "+", "GAME.dms", "out/GAME.adf"},
        NameCase{CMD_UNPACK, nullptr, "GAME", "+", "GAME.dms", ""},
        NameCase{CMD_UNPACK, "out", "GAME", "+stdout", "GAME.dms", nullptr},
        NameCase{CMD_UNPACK, nullptr, "GAME", "+STDOUT", "GAME.dms", nullptr},
        NameCase{CMD_UNPACK, "stdout", "GAME", nullptr, "GAME.dms", nullptr},
        NameCase{CMD_UNPACK, "Stdout", "GAME", "+X.ADF", "GAME.dms", nullptr},
        NameCase{CMD_UNPACK, nullptr, "stdin", nullptr, nullptr, "stdin.adf"},
        NameCase{CMD_UNPACK, "out", "STDIN", nullptr, nullptr, "out/stdin.adf"},
        NameCase{CMD_UNPACK, nullptr, "stdin", "+img/", nullptr, "img/stdin.adf"},
        NameCase{CMD_UNPACK, nullptr, "stdin.dms", nullptr, "stdin.dms", "stdin.adf"},
        NameCase{CMD_UNPACK_GZIP, nullptr, "GAME", nullptr, "GAME.dms", "GAME.adz"},
        NameCase{CMD_UNPACK_GZIP, "out", "stdin", nullptr, nullptr, "out/stdin.adz"},
        NameCase{CMD_UNPACK_GZIP, nullptr, "GAME", "+stdout", "GAME.dms", nullptr},
        NameCase{CMD_EXTRACT, nullptr, "GAME", nullptr, "GAME.dms", ""},
        NameCase{CMD_EXTRACT, "out", "GAME", nullptr, "GAME.dms", "out"},
        NameCase{CMD_EXTRACT, "out", "GAME", "+dir", "GAME.dms", "out/dir"},
        NameCase{CMD_EXTRACT, "out", "GAME", "+dir/", "GAME.dms", "out/dir/"},
        NameCase{CMD_EXTRACT, "stdout", "GAME", nullptr, "GAME.dms", nullptr},
        NameCase{CMD_TEST, "out", "GAME", nullptr, "GAME.dms", "out"},
        NameCase{CMD_VIEW, nullptr, "GAME", "+sub/", "GAME.dms", "sub/"}));

// A name is never cut: a long archive word keeps its whole text and gets
// its ".dms", a long folder its separator and the image name.
TEST(NameLimits, LongNamesAreKeptWhole) {
    for (const std::size_t length : {507u, 508u, 509u, 510u, 511u, 512u, 513u, 600u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string word(length, 'a');
        std::string in;
        std::string out;
        ASSERT_TRUE(build_input_name(word.c_str(), in));
        EXPECT_EQ(in, word + ".dms");
        ASSERT_TRUE(build_output_name(CMD_UNPACK, nullptr, nullptr, in.c_str(), out));
        EXPECT_EQ(out, word + ".adf");
        const std::string dir(length, 'd');
        ASSERT_TRUE(build_output_name(CMD_UNPACK, dir.c_str(), nullptr, "GAME.dms", out));
        EXPECT_EQ(out, dir + "/GAME.adf");
        ASSERT_TRUE(build_output_name(CMD_UNPACK_GZIP, dir.c_str(), "x/", "GAME.dms", out));
        EXPECT_EQ(out, dir + "/x/GAME.adz");
    }
}

TEST(NameText, CompareNocaseFoldsOnlyAsciiLetters) {
    EXPECT_EQ(compare_nocase("StDiN", "stdin"), 0);
    EXPECT_NE(compare_nocase("stdin", "stdin.dms"), 0);
    EXPECT_LT(compare_nocase("stdi", "stdin"), 0);
    EXPECT_NE(compare_nocase("\xC4", "\xE4"), 0);  // Latin-1 letters are not folded
    EXPECT_NE(compare_nocase("[", "{"), 0);
}

}  // namespace
}  // namespace vrax
