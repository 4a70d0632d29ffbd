#include "plcnet/protoglue/router_detection.h"

#include "common/logging.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts `path` with its standard output on `outputFd`; the child's process id, or -1 with errno set.
pid_t startScript(const std::string& path, int outputFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    // The daemon blocks its stop signals in every thread; the script starts with a clean mask and
    // default dispositions.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own, so that a time-out also ends whatever the script started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t child = -1;
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int error = posix_spawnp(&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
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
