// Both daemons end at start, with exit status 1 and one line that says why, when they cannot do their work:
// a word that is no option, an unknown network type, an HTTP port already taken, (plcnetEndpoint) no right
// to open raw packet sockets, and a descriptor the system refuses. Runs the built programs; the port test holds
// the port itself on loopback, the descriptor test makes one system call fail in the child.

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Listens on a loopback port for as long as it lives; the daemons bind every address, so they find it taken.
class TakenPort {
public:
    TakenPort()
    {
        descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (descriptor >= 0 && bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(descriptor, 1) == 0 && getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            number = ntohs(address.sin_port);
    }
    ~TakenPort()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    std::string text() const { return std::to_string(number); }

private:
    int descriptor = -1;
    unsigned number = 0;
};

struct StartupCase {
    const char* name;
    std::string prefix;    // what runs the program, if anything
    std::string arguments; // program in the build directory and its arguments; PORT stands for the taken port
    std::string expectedLine;
};

std::string replacePort(std::string text, const std::string& port)
{
    for (std::size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at))
        text.replace(at, 4, port);
    return text;
}

// The lines of the output other than log lines at WARNING.
long failureLines(const std::string& output)
{
    long count = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        count += line.find(" WARNING ") == std::string::npos ? 1 : 0;
    return count;
}

TEST(StartupFailuresTest, EachEndsWithStatusOneAndOneLineSayingWhy)
{
    const std::string build = testBuildDirectory();
    if (access((build + "/plcnet/plcnetEndpoint").c_str(), X_OK) != 0 ||
        access((build + "/device/deviceEndpoint").c_str(), X_OK) != 0)
        GTEST_SKIP() << "plcnetEndpoint or deviceEndpoint not built";
    const TakenPort taken;
    const std::string portTaken =
        "event=\"Starting microhttp daemon failed\" port=PORT reason=\"Address already in use\"";
    const std::vector<StartupCase> cases = {
        {"network type after a forgotten -n", "", "plcnet/plcnetEndpoint -p 0 -i lo hpav",
         "unexpected word \"hpav\" on the command line"},
        {"extra word", "", "device/deviceEndpoint extra -p 0", "unexpected word \"extra\" on the command line"},
        {"unknown network type", "", "plcnet/plcnetEndpoint -p 0 -n GHN",
         "network type must be ghn, hpav or auto, not \"GHN\""},
        {"port in use, plcnetEndpoint", "", "plcnet/plcnetEndpoint -i lo -p PORT", portTaken},
        {"port in use, deviceEndpoint", "", "device/deviceEndpoint --ubus-socket /nonexistent/ubus.sock -p PORT",
         portTaken},
        {"no raw-socket permission", "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all",
         "plcnet/plcnetEndpoint -p 0 -i lo",
         "event=\"Cannot open raw packet sockets\" interface=lo reason=\"Operation not permitted\""},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A daemon that wrongly starts is ended by the time-out, with status 124.
        const ShellResult result =
            runShell("timeout 20 " + c.prefix + " " + build + "/" + replacePort(c.arguments, taken.text()) + " 2>&1");
        ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
        EXPECT_EQ(WEXITSTATUS(result.status), 1) << result.output;
        EXPECT_NE(result.output.find(replacePort(c.expectedLine, taken.text())), std::string::npos) << result.output;
        // No other failure beside it (deviceEndpoint without a bus connects only once its server runs); warnings
        // about the test's interface (the loopback, no Ethernet) may come before it.
        EXPECT_EQ(failureLines(result.output), 1) << result.output;
    }
}

// The descriptors each daemon opens at start, refused one at a time (as when the descriptor limit is reached): one
// line naming the call and the reason, status 1, never an abort. plcnetEndpoint runs on without its stop-signal and
// work descriptors (it looks for both every 100 ms), so only the calls it cannot do without are listed for it.
TEST(StartupFailuresTest, RefusedDescriptorsEndWithStatusOneAndOneLineNamingTheCall)
{
#ifndef FAIL_CALL_PRELOAD
    GTEST_SKIP() << "built without the failing-call library";
#else
    const std::string build = testBuildDirectory();
    if (access((build + "/plcnet/plcnetEndpoint").c_str(), X_OK) != 0 ||
        access((build + "/device/deviceEndpoint").c_str(), X_OK) != 0 || access(FAIL_CALL_PRELOAD, R_OK) != 0)
        GTEST_SKIP() << "plcnetEndpoint, deviceEndpoint or the failing-call library not built";
    const std::string device = "device/deviceEndpoint -p 0 --ubus-socket /nonexistent/ubus.sock";
    const std::string refused = "Too many open files";
    const struct {
        const char* call;
        std::string arguments;
        std::string expectedLine;
    } cases[] = {
        {"epoll_create1", device, "event=\"Cannot start\" failed=\"epoll_create1: " + refused + "\""},
        {"eventfd", device, "event=\"Cannot start\" failed=\"eventfd: " + refused + "\""},
        {"timerfd_create", device, "event=\"Cannot start\" failed=\"timerfd_create: " + refused + "\""},
        {"signalfd", device, "event=\"Cannot start\" failed=\"signalfd: " + refused + "\""},
        {"socket", "plcnet/plcnetEndpoint -p 0",
         "event=\"Cannot open raw packet sockets\" interface=all reason=\"" + refused + "\""},
        {"eventfd", "plcnet/plcnetEndpoint -p 0 -n hpav",
         "event=\"Starting microhttp daemon failed\" port=0 reason=\"" + refused + "\""},
    };
    // The sanitizers' runtime wants to come first; the library makes no allocation of its own.
    const std::string environment = std::string("env LD_PRELOAD=") + FAIL_CALL_PRELOAD +
                                    " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " refused to " + c.arguments);
        const ShellResult result =
            runShell(environment + " PLC_FAIL_CALL=" + c.call + " timeout 20 " + build + "/" + c.arguments + " 2>&1");
        ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
        EXPECT_EQ(WEXITSTATUS(result.status), 1) << result.output;
        EXPECT_NE(result.output.find(c.expectedLine), std::string::npos) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_EQ(result.output.find("terminate called"), std::string::npos) << result.output;
    }
#endif
}

} // namespace
