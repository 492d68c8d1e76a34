/*
 * Regenerates the sample archive in a temporary directory, compares it byte for byte with the
 * committed one, then unpacks the committed one with vrax.
 */
#include <gtest/gtest.h>

#include "support/process_runner.h"

namespace vrax::test {
namespace {

// The README unpacks examples/sample.dms; it must be what make_sample writes
// and must unpack cleanly.
TEST(SampleArchive, IsWhatTheHelperWritesAndUnpacks) {
#ifndef MAKE_SAMPLE_BINARY
    GTEST_SKIP() << "make_sample is built only together with readdisk";
#else
    TempDir dir;
    const std::string committed = std::string(VRAX_SOURCE_DIR) + "/examples/sample.dms";
    const auto made = run_program(MAKE_SAMPLE_BINARY, {dir / "sample.dms"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A mismatch is not fatal, so the committed archive is still unpacked below.
    EXPECT_EQ(read_file(dir / "sample.dms"), read_file(committed))
        << "regenerate it: build/tests/make_sample examples/sample.dms";

    const std::string image = dir / "sample.adf";
    // The plus sign marks the output name and is absent from the message.
    const auto r = run_vrax({"u", committed, "+" + image});
    EXPECT_EQ(r.err, "File " + committed + " was correctly unpacked to " + image + "\n\n");
    EXPECT_EQ(r.status, 0);
    // 901120 bytes is 80 times 11264.
    EXPECT_EQ(read_file(dir / "sample.adf").size(), 901120u);
#endif
}

}  // namespace
}  // namespace vrax::test
