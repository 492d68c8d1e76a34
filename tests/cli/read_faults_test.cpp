// Reads of the archive that do not go as a file's do: a non-blocking pipe
// that runs dry for a while is waited for, and a read that fails is a
// failure, never the end of the archive. The input is cut between two
// tracks, where an end would be the archive's normal end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {
namespace {

struct Fixture {
    Bytes image = concat({sample_bytes(11264, 1), sample_bytes(11264, 2)});
    Bytes first_track = concat({make_archive_header({.highest_track = 1}),
                                stored_track(0, Bytes(image.begin(), image.begin() + 11264))});
    Bytes second_track = stored_track(1, Bytes(image.begin() + 11264, image.end()));
};

// Runs `vrax ARGS` in `dir` with `input` as its standard input and the
// writing end `other` closed; the caller's `feed` writes the input
// meanwhile. Returns the exit status; stderr lands in dir/err.
template <typename Feed>
int run_with_stdin(const TempDir& dir, int input, int other, const std::vector<std::string>& args, Feed feed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(other);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(input, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(VRAX_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VRAX_BINARY, argv.data());
        ::_exit(127);
    }
    feed();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool write_all(int fd, const Bytes& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(ReadFaults, ANonBlockingPipeThatRunsDryIsWaitedFor) {
    const Fixture f;
    TempDir dir;
    // A vrax that stopped reading must fail the write, not end the test.
    const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Shared with vrax's standard input: its reads find nothing and say EAGAIN.
    ASSERT_EQ(::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
    const int status = run_with_stdin(dir, pipe_fds[0], pipe_fds[1], {"u", "stdin", "+out.adf"}, [&] {
        ::close(pipe_fds[0]);
        EXPECT_TRUE(write_all(pipe_fds[1], f.first_track));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(write_all(pipe_fds[1], f.second_track));
        ::close(pipe_fds[1]);
    });
    std::signal(SIGPIPE, old_handler);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text(dir / "err"), "Data from stdin was correctly unpacked to out.adf\n\n");
    EXPECT_EQ(read_file(dir / "out.adf"), f.image);
}

// A socket whose peer goes away with data left unread fails the next read
// with ECONNRESET, once the bytes sent before are read.
TEST(ReadFaults, AFailedReadBetweenTracksFailsTheArchive) {
    const Fixture f;
    for (const char* command : {"u", "t"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        ASSERT_TRUE(write_all(sockets[0], bytes_of("left unread")));
        ASSERT_TRUE(write_all(sockets[1], f.first_track));
        const int status = run_with_stdin(dir, sockets[0], sockets[1], {command, "stdin", "+out.adf"}, [&] {
            ::close(sockets[0]);
            ::close(sockets[1]);
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read_text(dir / "err"), "Error reading file stdin : unexpected end of file !\n\n");
    }
}

}  // namespace
}  // namespace vrax::test
