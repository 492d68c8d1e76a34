// Disk names as host names and in messages: UTF-8, nothing that leaves the
// directory or reaches a terminal, and no two entries of one name.
#include <gtest/gtest.h>

#include "readdisk/extract.h"
#include "readdisk/names.h"
#include "sample_disk.h"
#include "file_tree.h"

namespace readdisk::test {
namespace {

// Works on the disk's Latin-1 bytes, before they become UTF-8: 0x80 to 0x9F turn into underscores
// while 0xA0 and 0xC9 stay. Only the whole names . and .. are special among dots, so ... and
// .hidden pass unchanged.
TEST(Respell, ReplacesWhatCouldLeaveTheDirectoryOrReachATerminal) {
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
        {"line\nbreak\r", "line_break_"},
        {"\x1b[2J\x7f", "_[2J_"},
        {"\xC9t\xE9 & co", "\xC9t\xE9 & co"},
        // C1 controls (CSI, NEL, ...) act on terminals as C0 ones do.
        {"csi\x9b" "2J nel\x85 \x80\x9f\xa0", "csi_2J nel_ __\xa0"},
    };
    for (const auto& [disk, host] : cases) EXPECT_EQ(respell(disk), host) << disk;
}

// Bytes from 0x80 up become two: 0xE7 gives 0xC3, from 0xC0 | (0xE7 >> 6), and 0xA7, from 0x80 |
// (0xE7 & 0x3F).
TEST(Utf8Of, EncodesIso8859_1) {
    EXPECT_EQ(utf8_of("fran\xe7" "ais"), "fran\xc3\xa7" "ais");
    EXPECT_EQ(utf8_of("\x80\xff plain"), "\xc2\x80\xc3\xbf plain");
}

// Capitals lie 0x20 below their small letters, but 0xF7 and 0xFF are exceptions: the division sign
// is no letter, and 0xFF has no capital in Latin-1. Subtracting blindly would give 0xD7 and 0xDF.
TEST(FoldCase, FoldsLatin1LettersOnlyOnInternationalDisks) {
    EXPECT_EQ(fold_case("Readme.txt", false), "README.TXT");
    EXPECT_EQ(fold_case("\xe9t\xe9\xf7", false), "\xe9T\xe9\xf7");
    EXPECT_EQ(fold_case("\xe9t\xe9\xf7\xfe\xff", true), "\xc9T\xc9\xf7\xde\xff");
}

// Takes UTF-8, so the control character 0x9B arrives as two bytes and leaves as one escape. The
// backslash is escaped too; otherwise a name that spells out an escape in plain characters would
// look like the real thing.
TEST(Printable, EscapesControlCharactersForMessages) {
    EXPECT_EQ(printable("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(printable("\xc2\x9b\x7f\n"), "\\x9b\\x7f\\x0a");
    EXPECT_EQ(printable("back\\slash"), "back\\x5cslash");
    EXPECT_EQ(printable("\xc3\x89t\xc3\xa9 \xc2\xa0"), "\xc3\x89t\xc3\xa9 \xc2\xa0");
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
    d.add_file(d.root(), "new\nline\x1b", bytes_of("control"));
    d.add_file(d.root(), "fran\xe7" "ais", bytes_of("latin"));
    TempDir tmp;
    const auto outcome = extract_image(d.image(), tmp / "out");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    // Lists the parent of out, so a file x written through .. would turn up beside it.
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
                                       {"out/new_line_", "control"},
                                       {"out/fran\xc3\xa7" "ais", "latin"},
                                   }));
}

// Entries of one directory that meet on the host, or differ only in case (one
// name on the Amiga), are all written: the later under a numeric suffix.
struct Clash {
    const char* name;
    // 1 folds ASCII letters only, 3 is an international disk that folds Latin-1 letters too; this
    // decides what counts as the same name.
    int dos_type;
    std::vector<std::string> disk_names;  // in the order they are added
    // Host name to file content. The content is the disk name in its Latin-1 bytes, which shows
    // which entry got which name.
    std::map<std::string, std::string> tree;
    std::vector<std::string> notices;
    bool sidecars = false;  // -m
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the
// struct as raw bytes.
void PrintTo(const Clash& c, std::ostream* os) { *os << c.name; }

class NameClash : public ::testing::TestWithParam<Clash> {};

TEST_P(NameClash, WritesEveryEntryUnderItsOwnName) {
    AdfWriter d(GetParam().dos_type);
    // Each file holds its disk name. They are put on one hash chain in the
    // order added, which is then the order of the walk.
    std::vector<std::uint32_t> files;
    for (const auto& n : GetParam().disk_names) files.push_back(d.add_file(d.root(), n, bytes_of(n)));
    // add_file places each header by its own name. Emptying all slots and linking the files from
    // the first slot makes the chain order the order of `disk_names`; the last file's 0 ends the
    // chain.
    for (std::size_t slot = at::TABLE; slot < at::TABLE + TABLE_SIZE; ++slot) d.set(d.root(), slot, 0);
    d.set(d.root(), at::TABLE, files[0]);
    for (std::size_t i = 0; i < files.size(); ++i)
        d.set(files[i], at::HASH_CHAIN, i + 1 < files.size() ? files[i + 1] : 0);
    TempDir tmp;
    Options options;
    options.sidecars = GetParam().sidecars;
    const auto outcome = extract_image(d.image(), tmp.path(), options);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.status(), 0);
    EXPECT_EQ(outcome.notices, GetParam().notices);
    EXPECT_EQ(tree_of(tmp.path()), GetParam().tree);
}

// The later entry keeps its own spelling and gets the lowest free number. In SuffixAlreadyTaken x
// meets X, finds x~1 held by the first entry, and becomes x~2. A sidecar follows the final name,
// as in README~1.uaem.
const Clash clashes[] = {
    {"SlashMeetsUnderscore", 1, {"a_b", "a/b"},
     {{"a_b", "a_b"}, {"a_b~1", "a/b"}},
     {"a_b comes out as a_b~1: an earlier entry has that name on the host"}},
    {"RespelledDotMeetsItsSpelling", 1, {"_.", "."},
     {{"_.", "_."}, {"_.~1", "."}},
     {"_. comes out as _.~1: an earlier entry has that name on the host"}},
    {"OnlyCaseDiffers", 1, {"readme", "README"},
     {{"readme", "readme"}, {"README~1", "README"}},
     {"README comes out as README~1: an earlier entry has the same name but for case"}},
    {"Latin1CaseOnInternationalDisk", 3, {"\xe9t\xe9", "\xc9T\xc9"},
     {{"\xc3\xa9t\xc3\xa9", "\xe9t\xe9"}, {"\xc3\x89T\xc3\x89~1", "\xc9T\xc9"}},
     {"\xc3\x89T\xc3\x89 comes out as \xc3\x89T\xc3\x89~1: an earlier entry has the same name "
      "but for case"}},
    {"Latin1CaseCountsOnlyOnInternationalDisks", 1, {"\xe9t\xe9", "\xc9T\xc9"},
     {{"\xc3\xa9t\xc3\xa9", "\xe9t\xe9"}, {"\xc3\x89T\xc3\x89", "\xc9T\xc9"}},
     {}},
    {"SuffixAlreadyTaken", 1, {"x~1", "X", "x"},
     {{"x~1", "x~1"}, {"X", "X"}, {"x~2", "x"}},
     {"x comes out as x~2: an earlier entry has the same name but for case"}},
    {"OnlyCaseDiffersWithSidecars", 1, {"readme", "README"},
     {{"readme", "readme"}, {"readme.uaem", "----rwed 2021-10-22 00:00:00.00 \n"},
      {"README~1", "README"}, {"README~1.uaem", "----rwed 2021-10-22 00:00:00.00 \n"}},
     {"README comes out as README~1: an earlier entry has the same name but for case"}, true},
};

// These become part of the test names, hence no spaces or dashes in `name`.
INSTANTIATE_TEST_SUITE_P(Readdisk, NameClash, ::testing::ValuesIn(clashes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace readdisk::test
