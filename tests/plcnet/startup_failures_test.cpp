// Both daemons end at start, with exit status 1 and one line that says why, when they cannot do their work:
// a word that is no option, an unknown network type, an HTTP port already taken, and (plcnetEndpoint) no right
// to open raw packet sockets. Runs the built programs; the port test holds the port itself on loopback.

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
         "network type must be ghn or hpav, not \"GHN\""},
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
    }
}

} // namespace
