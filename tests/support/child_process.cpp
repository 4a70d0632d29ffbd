/*
 * Supports tests that run built programs: it finds the build and source trees from the test
 * executable's own path, picks free TCP ports, runs shell commands and manages forked children. A
 * ChildProcess holds only `id` (the live pid, or -1 once reaped or never started) and `endStatus`
 * (the last wait status). `running()` reaps the child without blocking and records its status,
 * `stop()` signals and then polls `running()`, and `kill()` and the destructor reap with a
 * blocking wait. Moves hand over `id` and leave -1 behind, so only one object ever waits on a pid.
 */
#include "support/child_process.h"

#include "support/http_client.h"
#include "support/wait_until.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

std::string testBuildDirectory()
{
    char path[4096] = {};
    // readlink writes no terminating NUL, so the length it returns bounds the string; one byte is
    // kept spare.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    // Two cuts at the last '/': "/b/tests/runner" becomes "/b/tests", then "/b". When readlink
    // fails, both cuts keep the empty string.
    exe = exe.substr(0, exe.rfind('/')); // <build>/tests
    return exe.substr(0, exe.rfind('/'));
}

std::string testSourceDirectory()
{
    std::ifstream cache(testBuildDirectory() + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        // rfind from position 0 is a prefix test. A missing cache file or key gives an empty
        // result.
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return std::string();
}

namespace {

// True when a listening socket could be bound to `port` on every address, as the daemons bind it.
bool portIsFree(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

} // namespace

std::uint16_t freeLoopbackPort()
{
    // Ports are taken below the kernel's ephemeral range (32768 and up), so that no client connection of a test
    // running beside this one can take the port between this check and the daemon's bind. The start differs per
    // process and the next call goes on from the last port, so tests running side by side rarely meet.
    constexpr unsigned first = 20000;
    constexpr unsigned count = 12000;
    // Kept across calls, so each call resumes after the last port tried. `first + next % count`
    // stays in 20000..31999; for example, next = 12005 gives 20005.
    static unsigned next = static_cast<unsigned>(getpid()) * 7919U;
    for (unsigned attempt = 0; attempt < count; ++attempt) {
        const auto port = static_cast<std::uint16_t>(first + next++ % count);
        if (portIsFree(port))
            return port;
    }
    // Reached only after all 12000 candidates failed the bind test.
    return 0;
}

ShellResult runShell(const std::string& command, StandardError errors)
{
    ShellResult result;
    FILE* pipe = popen((errors == StandardError::captured ? command + " 2>&1" : command).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.output += buffer;
    // pclose gives a wait status, which callers read with WIFEXITED and WEXITSTATUS.
    result.status = pclose(pipe);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           const std::vector<std::string>& environment)
{
    // Copied because execve takes non-const char pointers. The vectors are not resized after the
    // pointers are taken, so the pointers stay valid in the child.
    std::vector<std::string> words = argv;
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // Everything the child needs is built before fork: the parent may have other threads.
    // An added entry replaces an inherited one of the same name.
    std::vector<std::string> settings = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        // The name keeps its '=', so "PATH=" does not match an added "PATHX=...".
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : environment)
            replaced = replaced || added.rfind(name, 0) == 0;
        if (!replaced)
            settings.push_back(inherited);
    }
    std::vector<char*> environmentPointers;
    for (std::string& setting : settings)
        environmentPointers.push_back(setting.data());
    environmentPointers.push_back(nullptr);
    id = fork();
    if (id == 0) {
        // The log descriptor is close-on-exec, but the dup2 copies are not, so only standard
        // output and error reach the program. execve does no PATH search, so argv[0] must be a
        // path.
        const int log = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execve(arguments[0], arguments.data(), environmentPointers.data());
        // _exit with the shell's not-found status, which also skips the parent's destructors and
        // exit handlers in the copied process.
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : id(std::exchange(other.id, -1)), endStatus(other.endStatus)
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill();
        id = std::exchange(other.id, -1);
        endStatus = other.endStatus;
    }
    return *this;
}

bool ChildProcess::running()
{
    if (id <= 0)
        return false;
    int status = 0;
    // Once reaped, id becomes -1, so no later call waits on a pid the system may have reused.
    if (waitpid(id, &status, WNOHANG) == id) {
        endStatus = status;
        id = -1;
        return false;
    }
    return true;
}

int ChildProcess::stop(int signal, int timeoutMs)
{
    if (!running())
        return endStatus;
    ::kill(id, signal);
    // The predicate calls running(), which stores endStatus when the child ends.
    if (waitUntil([this] { return !running(); }, std::chrono::milliseconds(timeoutMs)))
        return endStatus;
    kill();
    return -1;
}

void ChildProcess::kill()
{
    if (id <= 0)
        return;
    ::kill(id, SIGKILL);
    waitpid(id, &endStatus, 0);
    id = -1;
}

int ChildProcess::descriptorCount() const
{
    // Counts entries other than "." and ".."; gives -1 without a live child or a readable /proc
    // entry.
    DIR* directory = id > 0 ? opendir(("/proc/" + std::to_string(id) + "/fd").c_str()) : nullptr;
    if (directory == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    return count;
}

long ChildProcess::privateDirtyKb() const
{
    std::ifstream rollup("/proc/" + std::to_string(id) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Private_Dirty:", 0) == 0)
            return std::atol(line.c_str() + 14);
    }
    return -1;
}

long ChildProcess::residentKb() const
{
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

bool waitForHttp(std::uint16_t port)
{
    // Any HTTP status counts, even an error; the check polls every 50 ms.
    return waitUntil([port] { return httpRequest(port, "GET", "/").status != 0; }, std::chrono::seconds(5),
                     std::chrono::milliseconds(50));
}
