#include <gtest/gtest.h>

#include "readdisk/extract.h"
#include "readdisk/safe_name.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

TEST(SafeName, ReplacesOnlyWhatCouldLeaveTheDirectory) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "_"},
        {".", "_."},
        {"..", "_.."},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a/b", "a_b"},
        {"/etc", "_etc"},
        {"/", "_"},
        {std::string("n\0ul", 4), "n_ul"},
        {"\xC9t\xE9 & co", "\xC9t\xE9 & co"},
    };
    for (const auto& [disk, host] : cases) EXPECT_EQ(safe_name(disk), host) << disk;
}

TEST(Printable, EscapesControlBytesForMessages) {
    EXPECT_EQ(printable("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(printable("\x9b\x7f\n"), "\\x9b\\x7f\\x0a");
    EXPECT_EQ(printable("back\\slash"), "back\\x5cslash");
    EXPECT_EQ(printable("\xC9t\xE9"), "\xC9t\xE9");
}

TEST(Readdisk, HostileNamesStayInsideTheTarget) {
    AdfWriter d;
    const auto up = d.add_dir(d.root(), "..");
    d.add_file(up, "x", bytes_of("up"));
    const auto etc = d.add_dir(d.root(), "/etc");
    d.add_file(etc, "passwd", bytes_of("root"));
    d.add_file(d.root(), ".", bytes_of("dot"));
    d.add_file(d.root(), "", bytes_of("none"));
    d.add_file(d.root(), "a/b", bytes_of("slash"));
    d.add_file(d.root(), std::string("n\0ul", 4), bytes_of("nul"));
    TempDir tmp;
    const auto outcome = extract_image(d.image(), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(tree_of(tmp.path()), (std::map<std::string, std::string>{
                                       {"out", "<dir>"},
                                       {"out/_..", "<dir>"},
                                       {"out/_../x", "up"},
                                       {"out/_etc", "<dir>"},
                                       {"out/_etc/passwd", "root"},
                                       {"out/_.", "dot"},
                                       {"out/_", "none"},
                                       {"out/a_b", "slash"},
                                       {"out/n_ul", "nul"},
                                   }));
}

TEST(Readdisk, NamesThatMeetAfterRespellingAreAnError) {
    AdfWriter d;
    d.add_file(d.root(), "_.", bytes_of("first"));
    d.add_file(d.root(), ".", bytes_of("second"));
    TempDir tmp;
    const auto outcome = extract_image(d.image(), tmp.path());
    EXPECT_EQ(outcome.error, "the root directory holds two entries named _.");
}

}  // namespace
}  // namespace readdisk::test
