/*
 * Starts a program with posix_spawnp, wires its standard input and output to pipes that the test
 * keeps, and reads its output into buffer_ with poll-bounded reads, so every read has a deadline.
 * readLine cuts whole lines from buffer_, and readAll drains it to the end of the output. wait
 * polls waitpid until a deadline, while kill and the destructor end the program with SIGKILL and
 * reap it; reaped_ stops any of them from waiting on the pid a second time. runTool chains these
 * steps: it reads all the output, then waits for the exit in whatever time is left.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Builds an argv-style array: pointers into the strings, ended by the nullptr that posix_spawnp
// needs. It stays valid only while the strings live unchanged.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// Rounds up, so 0.3 ms left gives 1 and poll still waits; a deadline already past gives 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    int input[2];
    int output[2];
    // O_CLOEXEC on every end means the child keeps only the copies dup2 places on its descriptors
    // 0 and 1.
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // If the second pipe fails, the first is closed before throwing, because no destructor runs
    // for a constructor that throws.
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Nothing else of the test's: a socket it holds (a port it took, a connection) must end
    // when the test closes it, not live on in the program it started.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    auto args = pointers(argv);
    auto env = pointers(environment);
    // posix_spawnp reports failure as its return value, not through errno, hence strerror(result)
    // below.
    const int result = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends whether or not the spawn worked; otherwise reading
    // stdout_ would never see the end of output when the child closes its copy.
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
    if (result != 0) {
        close(stdin_);
        close(stdout_);
        throw std::runtime_error("can't start " + argv.front() + ": " + std::strerror(result));
    }
}

ChildProcess::~ChildProcess() {
    // Reaps the program before closing its pipes.
    kill();
    close(stdin_);
    close(stdout_);
}

// Makes at most one read per call and appends whatever arrived. It returns false on timeout, on a
// poll or read error, or at the end of the output.
bool ChildProcess::readMore(Clock::time_point deadline) {
    pollfd fd{stdout_, POLLIN, 0};
    for (;;) {
        const int ready = poll(&fd, 1, remainingMs(deadline));
        // On EINTR the call is retried, and the remaining time is worked out afresh from the
        // deadline.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const auto got = read(stdout_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

bool ChildProcess::writeLine(std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    // A program that has gone must fail the write, not end the test with SIGPIPE.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks SIGPIPE for this thread only, and keeps the previous mask so it can be restored.
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    std::string_view rest = bytes;
    bool broken = false;
    while (!rest.empty() && !broken) {
        // write may take only part of the bytes; the loop continues from the rest.
        const auto written = write(stdin_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            broken = true;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (broken) {
        const timespec none{};
        // A write to a closed pipe leaves SIGPIPE pending while it is blocked. Taking it here with
        // a zero timeout keeps it from being delivered when the mask is restored.
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !broken;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Whole lines come from the buffer before anything more is read. For "a\nb", "a" is
        // returned and "b" stays for the next call.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            auto line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (!readMore(deadline)) return std::nullopt;
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reads until the end of the output or the deadline, then returns everything collected and
    // empties the buffer, including a partial last line and what readLine left.
    while (readMore(deadline)) {
    }
    return std::exchange(buffer_, {});
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // Once the pid has been reaped it may belong to another process, so it is never waited on
    // again.
    if (reaped_) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const auto done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        // A result of 0 means the program is still running; a negative result is an error and
        // stops the wait.
        if (done < 0 || Clock::now() >= deadline) return std::nullopt;
        // The child's end has no descriptor to wait on; check again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A blocking waitpid, retried on EINTR; SIGKILL can't be caught, so the program ends.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

ToolResult runTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // If the tool is still running at the end of this function, the destructor kills it.
    ChildProcess tool(argv, environment);
    ToolResult result;
    result.output = tool.readAll(timeout);
    // Its output ends before it does, and a build with sanitizers checks for leaks at the end:
    // the exit has what is left of the time, not a moment.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // When readAll used up the whole timeout, left is zero or negative; the tool still gets 500 ms
    // to exit.
    const auto status = tool.wait(std::max(left, std::chrono::milliseconds(500)));
    // A program ended by a signal, or still running, leaves exitCode at -1.
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    return result;
}

}  // namespace test_support
