// The program's reader of archives: blocks read ahead from a descriptor,
// handed out in whatever pieces the library asks for.
#include "cli/archive_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

constexpr std::size_t BLOCK = ArchiveInput::BLOCK_SIZE;

// Reads everything through `input`, asking for the sizes of `pattern` in
// turn, and checks that only the end gives fewer bytes than asked for.
Bytes read_all(ArchiveInput& input, const std::vector<std::size_t>& pattern) {
    Bytes all;
    for (std::size_t i = 0;; ++i) {
        const std::size_t want = pattern[i % pattern.size()];
        Bytes piece(want);
        const std::size_t got = input.read(piece.data(), want);
        EXPECT_LE(got, want);
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < want) break;
    }
    Bytes more(16);
    EXPECT_EQ(input.read(more.data(), more.size()), 0u) << "past the end";
    return all;
}

const std::vector<std::vector<std::size_t>> PATTERNS = {
    {1},
    {20, 11264},
    {20, 7000, 56, 32000},
    {BLOCK},
    {BLOCK + 1, 3},
    {3, 2 * BLOCK + 5},
    {BLOCK - 20, 20, 40000},
};

TEST(ArchiveInput, AFileComesOutWholeWhateverThePieces) {
    TempDir dir;
    const Bytes data = sample_bytes(3 * BLOCK + 777, 7);
    write_file(dir / "a", data);
    for (const auto& pattern : PATTERNS) {
        SCOPED_TRACE(pattern.front());
        const int fd = ::open((dir / "a").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        auto input = std::make_unique<ArchiveInput>();
        input->open(fd);
        EXPECT_EQ(read_all(*input, pattern), data);
        ::close(fd);
    }
}

// A pipe hands out short counts; the reader fills each request regardless.
TEST(ArchiveInput, APipeComesOutWholeInSmallWrites) {
    const Bytes data = sample_bytes(2 * BLOCK + 333, 8);
    for (const auto& pattern : PATTERNS) {
        SCOPED_TRACE(pattern.front());
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < data.size(); at += 1000) {
                const std::size_t n = std::min<std::size_t>(1000, data.size() - at);
                ASSERT_EQ(::write(ends[1], data.data() + at, n), static_cast<ssize_t>(n));
            }
            ::close(ends[1]);
        });
        auto input = std::make_unique<ArchiveInput>();
        input->open(ends[0]);
        EXPECT_EQ(read_all(*input, pattern), data);
        writer.join();
        ::close(ends[0]);
    }
}

// As with a terminal, where the end is typed: what comes later is not read.
TEST(ArchiveInput, TheEndIsFinal) {
    TempDir dir;
    write_file(dir / "a", sample_bytes(100, 9));
    const int fd = ::open((dir / "a").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto input = std::make_unique<ArchiveInput>();
    input->open(fd);
    Bytes piece(200);
    EXPECT_EQ(input->read(piece.data(), piece.size()), 100u);
    write_file(dir / "a", sample_bytes(300, 9));
    EXPECT_EQ(input->read(piece.data(), piece.size()), 0u);
    ::close(fd);
}

// Archives that follow one another on the standard input are read where
// the one before stopped, also after the reader has read ahead.
TEST(ArchiveInput, ArchivesFollowOneAnotherOnTheStandardInput) {
    const Bytes first = make_archive_header({.creation_date = 1000, .compression_mode = 2});
    const Bytes second = make_archive_header({.creation_date = 2000000, .highest_track = 40, .compression_mode = 5});
    RunOptions one;
    one.stdin_data = text_of(first);
    RunOptions two;
    two.stdin_data = text_of(second);
    RunOptions both;
    both.stdin_data = text_of(concat({first, second}));
    const RunOutput a = run_vrax({"v", "stdin"}, one);
    const RunOutput b = run_vrax({"v", "stdin"}, two);
    const RunOutput r = run_vrax({"v", "stdin", "stdin"}, both);
    EXPECT_EQ(r.out, a.out + b.out);
    EXPECT_EQ(r.err, a.err + b.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(a.out, b.out);
}

}  // namespace
}  // namespace vrax::test
