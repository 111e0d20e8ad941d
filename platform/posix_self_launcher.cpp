#include "platform/posix_self_launcher.hpp"

#include "platform/close_on_exec.hpp"
#include "platform/detail/file_descriptor.hpp"
#include "platform/detail/spawning.hpp"
#include "platform/error.hpp"
#include "platform/linux_process_info.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

using detail::FileDescriptor;

// What the started process needs, all made before the fork: after it, in a process that had
// other threads, only async-signal-safe calls are sound until exec.
struct Launch {
    const char* executable;
    char* const* argv;
    char* const* environment;
    int errorPipe;  // the write end, close-on-exec; never 0, 1 or 2
};

// writeErrno: tells the launching process why the start failed.
void writeErrno(int pipe, int error) {
    while (::write(pipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

// The started process itself: a session of its own, in "/", standard streams on /dev/null,
// no descriptor of the bridge's, every signal at its default and none blocked, as if started
// from a desktop launcher. Never returns.
[[noreturn]] void becomeTheProgram(const Launch& launch) {
    if (::setsid() < 0) {
        writeErrno(launch.errorPipe, errno);
        ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0) {
        writeErrno(launch.errorPipe, errno);
        ::_exit(127);
    }
    // The error pipe among them: it tells of a failed exec only.
    closeOnExecAllButStandardStreams();
    if (::chdir("/") != 0) {
        writeErrno(launch.errorPipe, errno);
        ::_exit(127);
    }
    // The bridge ignores SIGPIPE and a client may have blocked or ignored signals. Handlers
    // end with exec; an ignored signal would stay ignored. The C library's own signals refuse.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(launch.executable, launch.argv, launch.environment);
    writeErrno(launch.errorPipe, errno);
    ::_exit(127);
}

}  // namespace

PosixSelfLauncher::PosixSelfLauncher()
    : PosixSelfLauncher("/proc/self/exe", {LinuxProcessInfo().executablePath()}) {}

PosixSelfLauncher::PosixSelfLauncher(std::string executable, std::vector<std::string> argv,
                                     EnvironmentSource environment)
    : executable_(std::move(executable)), argv_(std::move(argv)), environment_(std::move(environment)) {}

void PosixSelfLauncher::launchDetached() {
    const auto entries = environmentEntries(environment_());
    const std::string what = "Can't start " + (argv_.empty() ? executable_ : argv_.front());
    const auto argv = detail::cStrings(argv_);
    const auto environment = detail::cStrings(entries);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw errnoError(what, errno);
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    // The started process's standard streams take 0, 1 and 2 over, whatever this process has
    // there: the pipe must lie above them.
    if (writing.get() <= STDERR_FILENO) {
        writing.reset(::fcntl(writing.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (writing.get() < 0) throw errnoError(what, errno);
    }
    const Launch launch{executable_.c_str(), argv.data(), environment.data(), writing.get()};

    // Two forks: the middle process ends at once, so the program is nobody's child here. An AI
    // app that ends the bridge together with everything it started (each descendant, found by
    // parent pid, or the bridge's process group or session) leaves the program running.
    const pid_t middle = ::fork();
    if (middle < 0) throw errnoError(what, errno);
    if (middle == 0) {
        const pid_t program = ::fork();
        if (program == 0) becomeTheProgram(launch);
        if (program < 0) writeErrno(launch.errorPipe, errno);
        ::_exit(0);
    }
    writing.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    // Nothing comes through the pipe once exec succeeded: both write ends are closed then.
    int error = 0;
    ssize_t count = 0;
    while ((count = ::read(reading.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (count == static_cast<ssize_t>(sizeof error)) throw errnoError(what, error);
}

}  // namespace platform
