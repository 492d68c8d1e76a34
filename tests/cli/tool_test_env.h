#pragma once
// What the end-to-end tests of z and x share: a working folder, a temporary
// folder, stand-in tools found before the system's, and vrax runs in that
// setting, finished or steered while they run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace vrax::test {

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

inline std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Polls `done` for up to ten seconds.
inline bool wait_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A vrax run that the test steers: its standard input is a pipe that the
// test feeds and closes, it leads a process group of its own (so that a
// signal can reach it together with the tool it started, as the terminal's
// Ctrl-C does), and its standard output and error go to files.
class LiveRun {
public:
    struct End {
        int exit_status = -1;  // -1: ended by a signal
        int signal = 0;        // the signal that ended it, or 0
        std::string out, err;
    };

    LiveRun(const std::vector<std::string>& args, const RunOptions& options) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> argv{const_cast<char*>(VRAX_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string out_path = io_ / "stdout", err_path = io_ / "stderr";
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0) ::_exit(126);
            ::dup2(fds[0], 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::close(fds[0]);
            ::close(fds[1]);
            for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
            for (const auto& k : options.unset_env) ::unsetenv(k.c_str());
            if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
            ::execv(VRAX_BINARY, argv.data());
            ::_exit(127);
        }
        // Set here as well, so that the group exists before any signal is sent.
        ::setpgid(pid_, pid_);
        ::close(fds[0]);
        input_ = fds[1];
    }

    ~LiveRun() {
        close_input();
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void write_input(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void signal_process(int signal_number) { ::kill(pid_, signal_number); }
    void signal_group(int signal_number) { ::kill(-pid_, signal_number); }

    End wait() {
        close_input();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Whatever else of the group is left (a tool that outlived vrax).
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
        End end;
        if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        end.out = read_text(io_ / "stdout");
        end.err = read_text(io_ / "stderr");
        return end;
    }

private:
    TempDir io_;
    pid_t pid_ = -1;
    int input_ = -1;
};

class ToolTestEnv : public ::testing::Test {
protected:
    // The options of a run in `cwd` with TMPDIR at `tmp`, TEMP, TMP and GZIP
    // unset, and the stand-in tools in `bin` found before the system's,
    // unless `o` says otherwise.
    RunOptions tool_options(RunOptions o = {}) {
        o.cwd = cwd.path().string();
        auto given = [&o](const std::string& name) {
            for (const auto& [k, v] : o.env)
                if (k == name) return true;
            for (const auto& k : o.unset_env)
                if (k == name) return true;
            return false;
        };
        if (!given("TMPDIR")) o.env.emplace_back("TMPDIR", tmp.path().string());
        if (!given("PATH")) o.env.emplace_back("PATH", bin.path().string() + ":/usr/bin:/bin");
        for (const char* name : {"TEMP", "TMP", "GZIP"})
            if (!given(name)) o.unset_env.emplace_back(name);
        return o;
    }

    RunOutput vrax(const std::vector<std::string>& args, RunOptions o = {}) {
        return run_vrax(args, tool_options(std::move(o)));
    }

    void install_tool(const std::string& name, const std::string& body) {
        const std::string path = bin / name;
        write_text(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
    }

    // A tool that writes its arguments, one a line, to `log`, appends the
    // file named by argument `image_arg` to `copy`, writes `output` and exits
    // with `status`.
    void install_recorder(const std::string& name, int status = 0, const std::string& output = "",
                          int image_arg = 1) {
        install_tool(name, "printf '%s\\n' \"$@\" >> '" + log + "'\ncat \"$" + std::to_string(image_arg) +
                               "\" >> '" + copy + "'\nprintf '" + output + "'\nexit " + std::to_string(status) +
                               "\n");
    }

    bool tool_was_run() const { return std::filesystem::exists(log); }

    void expect_no_temp_left() {
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "temporary image left behind";
    }

    TempDir cwd, tmp, bin, records;
    const std::string log = records / "args";
    const std::string copy = records / "image";
};

}  // namespace vrax::test
