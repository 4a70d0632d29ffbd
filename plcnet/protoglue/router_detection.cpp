#include "plcnet/protoglue/router_detection.h"

#include "common/logging.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// In the child between fork and exec: no capabilities (none ambient, none inheritable, an empty bounding set
// as far as this process may shrink it), so that a daemon granted network capabilities by its service manager
// does not pass them to the script, not even when it runs as root. Only system calls: safe after fork.
void dropCapabilities()
{
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (unsigned long capability = 0; capability <= 63; ++capability) {
        if (prctl(PR_CAPBSET_READ, capability, 0, 0, 0) < 0)
            break;                                   // past the kernel's last capability
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0); // refused without CAP_SETPCAP: the rest still holds
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
        for (auto& word : data)
            word.inheritable = 0;
        syscall(SYS_capset, &header, data);
    }
}

// Closes every descriptor above standard error but `kept`, whoever opened it and whether or not close-on-exec
// is set.
void closeInheritedDescriptors(int kept)
{
    const auto keptFd = static_cast<unsigned>(kept);
    if (syscall(SYS_close_range, 3U, keptFd - 1, 0U) == 0 && syscall(SYS_close_range, keptFd + 1, ~0U, 0U) == 0)
        return;
    rlimit limit{};
    const rlim_t top =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd) {
        if (static_cast<int>(fd) != kept)
            close(static_cast<int>(fd));
    }
}

// The child's side of startScript; never returns. A failed exec reports its errno through `errorFd`.
[[noreturn]] void becomeScript(const std::string& path, int inputFd, int outputFd, int errorFd)
{
    // The daemon blocks its stop signals in every thread; the script starts with a clean mask and default
    // dispositions, in a process group of its own, so that a time-out also ends whatever the script started.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGTERM, SIGINT, SIGPIPE})
        sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr); // NOLINT(concurrency-mt-unsafe): the forked child has one thread
    setpgid(0, 0);
    if (dup2(inputFd, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0) {
        const int error = errno;
        (void)!write(errorFd, &error, sizeof error);
        _exit(127);
    }
    // The error pipe (close-on-exec) stays open until the exec, to report its failure.
    closeInheritedDescriptors(errorFd);
    dropCapabilities();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execvp(path.c_str(), argv);
    const int error = errno;
    (void)!write(errorFd, &error, sizeof error);
    _exit(127);
}

// Starts `path` with its standard output on `outputFd`; the child's process id, or -1 with errno set.
pid_t startScript(const std::string& path, int outputFd)
{
    const int inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int errorPipe[2];
    if (inputFd < 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        if (inputFd >= 0)
            close(inputFd);
        errno = error;
        return -1;
    }
    const pid_t child = fork();
    if (child == 0)
        becomeScript(path, inputFd, outputFd, errorPipe[1]);
    const int forkError = errno;
    close(inputFd);
    close(errorPipe[1]);
    int execError = 0;
    ssize_t got = 0;
    if (child > 0) {
        // Closed by a successful exec (end of file), or the exec's errno.
        do
            got = read(errorPipe[0], &execError, sizeof execError);
        while (got < 0 && errno == EINTR);
    }
    close(errorPipe[0]);
    if (child < 0) {
        errno = forkError;
        return -1;
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = execError;
        return -1;
    }
    return child;
}

// Reads until end of file, the deadline or the size limit; false when the deadline passed first.
bool readOutput(int fd, Clock::time_point deadline, std::size_t maxBytes, std::string& output)
{
    char buffer[512];
    while (output.size() < maxBytes) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t count = read(fd, buffer, std::min(sizeof buffer, maxBytes - output.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return true;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// Waits for the child to end until the deadline, then kills it and its process group; always reaps it.
bool reap(pid_t child, Clock::time_point deadline)
{
    for (;;) {
        const pid_t done = waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return true;
        if (millisecondsLeft(deadline) == 0)
            break;
        poll(nullptr, 0, 5);
    }
    kill(-child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

} // namespace

std::optional<std::string> runRouterDetection(const std::string& scriptPath, int timeoutMs, std::size_t maxOutputBytes)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        const std::string reason = std::generic_category().message(errno);
        LOG_ERROR({"event", "popen() failed!"}, {"script", scriptPath}, {"error", reason});
        return std::nullopt;
    }
    const pid_t child = startScript(scriptPath, fds[1]);
    const int startError = errno;
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        const std::string reason = std::generic_category().message(startError);
        LOG_ERROR({"event", "popen() failed!"}, {"script", scriptPath}, {"error", reason});
        return std::nullopt;
    }
    std::string output;
    const bool complete = readOutput(fds[0], deadline, maxOutputBytes, output);
    close(fds[0]);
    // Output still open at the deadline: the script, or something it started, hangs; end the whole group.
    if (!complete)
        kill(-child, SIGKILL);
    const bool ended = reap(child, deadline);
    if (!complete || !ended)
        LOG_WARNING({"event", "Router detection script stopped"}, {"script", scriptPath}, {"timeoutMs", timeoutMs});
    return output;
}
