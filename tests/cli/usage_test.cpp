/*
 * Runs vrax with incomplete or wrong command lines and checks that it prints one fixed usage text
 * and exits with 1. A table supplies the words and the expected standard error, and a single
 * parameterised test body does the run and the three comparisons. No case creates an archive,
 * since the words alone are at fault.
 */
#include <gtest/gtest.h>

#include "support/process_runner.h"

namespace vrax::test {
namespace {

const std::string USAGE =
    "\n"
    " Vrax  v1.3  -  Portable DMS archive unpacker\n"
    " Usage: vrax [options] <command> {<dms_file[.dms]> [+output]} \n\n"
    " Commands :\n"
    "     t : Test DMS archives\n"
    "     u : Unpack DMS archives to disk images\n"
    "     z : Unpack to disk images and compress it with gzip\n"
    "     x : Extract files inside DMS archives using readdisk\n"
    "     v : View DMS archives information\n"
    "     f : View full information\n"
    "     d : Show attached FILEID.DIZ\n"
    "     b : Show attached Banner\n\n"
    " Options :\n"
    "    -q : Quiet\n"
    "    -v : Verbose\n"
    "    -d <destdir>  : Set destination directory\n"
    "    -p <password> : Decrypt encrypted archives using password\n"
    "\n";

struct UsageCase {
    const char* what;
    std::vector<std::string> args;
    // Compared exactly: an empty string means that the usage appears with no message at all.
    std::string err;
};

class UsageFault : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageFault, PrintsUsageAndExitsOne) {
    const auto& c = GetParam();
    const auto r = run_vrax(c.args);
    // The usage belongs on standard output even though the run fails; the reason, if there is one,
    // goes to standard error.
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
}

const std::string UNKNOWN_OPTION = "Unknown option !\n";
const std::string UNKNOWN_COMMAND = "Unknown command !\n";

// A missing word gives the usage alone, an unknown one also gives a message: {"t"} expects empty
// standard error, {"a", "GAME"} expects UNKNOWN_COMMAND. With two bad options, as in
// first_fault_reported, the message still appears once. Labels become test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageFault,
    ::testing::Values(UsageCase{"no_words", {}, ""}, UsageCase{"command_alone", {"t"}, ""},
                      UsageCase{"options_only", {"-q", "-v"}, ""},
                      UsageCase{"dash_alone", {"-", "t", "GAME"}, UNKNOWN_OPTION},
                      UsageCase{"unknown_letter", {"-x", "t", "GAME"}, UNKNOWN_OPTION},
                      UsageCase{"combined_options", {"-qv", "t", "GAME"}, UNKNOWN_OPTION},
                      UsageCase{"first_fault_reported", {"-q", "-z", "-long", "t"}, UNKNOWN_OPTION},
                      UsageCase{"d_without_value", {"-p", "secret", "-d"}, ""},
                      UsageCase{"d_last", {"-q", "-d"}, ""},
                      UsageCase{"p_last", {"-v", "-p"}, ""},
                      UsageCase{"options_use_all_words", {"-d", "out", "-q"}, ""},
                      UsageCase{"long_command", {"tu", "GAME"}, ""},
                      UsageCase{"unknown_command", {"a", "GAME"}, UNKNOWN_COMMAND},
                      UsageCase{"empty_command", {"", "GAME"}, UNKNOWN_COMMAND},
                      UsageCase{"no_archive_word", {"-q", "t"}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vrax::test
