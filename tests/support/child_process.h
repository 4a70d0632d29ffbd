#pragma once
// Programs of the build tree started as child processes for end-to-end tests and benches: start with arguments, log file
// and extra environment, watch their descriptors and resident memory, stop them and read their exit status.
// A ChildProcess that goes out of scope still running is killed, so a failing test leaves nothing behind.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The build tree this test program belongs to (the parent of its tests/ folder), and the source tree named in
// that build tree's CMakeCache.txt.
std::string testBuildDirectory();
std::string testSourceDirectory();

// A TCP port below the ephemeral range that nothing is bound to at the moment.
std::uint16_t freeLoopbackPort();

// Output and exit status of a shell command; its standard error is part of the output unless it passes
// through to the caller's.
struct ShellResult {
    int status = -1;
    std::string output;
};
enum class StandardError { captured, passedThrough };
ShellResult runShell(const std::string& command, StandardError errors = StandardError::captured);

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts `argv[0]` with standard output and error going to `logPath` (an empty one leaves them where the
    // caller's go); `environment` entries ("NAME=value") are added to the inherited environment.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return id; }
    // True while the process has not ended.
    bool running();
    // Sends `signal` and waits up to `timeoutMs` for the end, then kills it. Returns the wait status
    // (-1 when it had to be killed or was not running).
    int stop(int signal, int timeoutMs = 5000);
    void kill();

    int descriptorCount() const;
    long residentKb() const;
    // Memory only this process has written to (Private_Dirty of /proc/PID/smaps_rollup): what it costs
    // beyond the pages it shares with other processes and the files it maps.
    long privateDirtyKb() const;

private:
    pid_t id = -1;
    int endStatus = -1;
};

// True once a TCP server answers HTTP on the loopback port (at most about five seconds).
bool waitForHttp(std::uint16_t port);
