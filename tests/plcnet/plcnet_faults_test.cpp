// Faults around a running plcnetEndpoint on a simulated network (test bed, root only): a router-detection
// script that hangs, fails or prints garbage; the network interface deleted under the daemon and created
// again; an adapter that vanishes while overviews are being discovered. Each must end in a correct, possibly
// degraded, answer: never a crash, a hang, a descriptor leak or a device that is not there.

#include "plcnet/protoglue/router_detection.h"
#include "tests/plcnet/overview_over_http.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_bed.h"
#include "support/wait_until.h"

#include "getnetworkoverview.pb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>

namespace {

using Overview = plcnet::api::GetNetworkOverview;

// Checks that a plcnetEndpoint daemon run against a simulated network still gives a correct
// overview when faults are injected, and that it does not crash, hang or leak descriptors. The
// fixture makes a scratch directory and a uniquely named TestBed, then `bringUp` writes a scenario
// and starts the simulator behind a host interface. `startDaemon` launches the endpoint on that
// interface, optionally with a router-detection script, and waits until its HTTP port answers.
// Tests query overviews over HTTP and stop the daemon with SIGTERM. `TearDown` kills whatever is
// left, prints the daemon log tail on failure and removes the directory.
const char* const twoAdapters = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:75:00:01", "family": "panther", "product": "Hub [MT5]", "bridged": ["02:00:00:00:75:01"]},
  {"mac": "00:B0:52:75:00:02", "family": "panther", "role": "remote", "product": "Far [MT6]" %s}]}]})";

// Fills the `%s` slot after the remote's product with a `"faults"` member, or with nothing; for
// example `{"delayMs": 120}` yields `"product": "Far [MT6]" , "faults": {"delayMs": 120}`.
std::string scenarioWithRemoteFaults(const std::string& faults)
{
    std::string text = twoAdapters;
    // A plain string replace rather than printf, so braces and quotes in `faults` need no
    // escaping.
    text.replace(text.find("%s"), 2, faults.empty() ? "" : ", \"faults\": " + faults);
    return text;
}

class PlcnetFaultsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves `directory` empty, which is the signal `TearDown` uses to do
        // nothing.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test bed creates a network namespace and veth pairs";
        build = testBuildDirectory();
        if (access((build + "/plcnet/plcnetEndpoint").c_str(), X_OK) != 0 ||
            access((build + "/tools/plcsim/plcsim").c_str(), X_OK) != 0)
            GTEST_SKIP() << "plcnetEndpoint or plcsim not built (build all targets first)";
        char pattern[] = "/tmp/plcnet-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // Makes bed names distinct across tests in one process; pid 123456 on the first test gives
        // "pf3456" followed by counter 0, i.e. "pf34560".
        static int counter = 0;
        id = "pf" + std::to_string(getpid() % 10000) + std::to_string(counter++);
        bed = std::make_unique<TestBed>(testSourceDirectory() + "/tools/testbed", id);
    }

    void TearDown() override
    {
        // Empty when `SetUp` skipped or failed before `mkdtemp`, so there is no daemon, bed or
        // directory to clean up.
        if (directory.empty())
            return;
        // The daemon is stopped before the bed is torn down, so it never runs against a
        // half-removed network while the test ends.
        daemon.kill();
        bed.reset();
        // Only the last 20 log lines are shown, and only for failed tests, to keep passing runs
        // quiet.
        if (HasFailure())
            std::printf("--- daemon log\n%s\n", runShell("tail -n 20 " + directory + "/daemon.log").output.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Brings the scenario up; returns the host-side interface.
    std::string bringUp(const std::string& scenario)
    {
        const std::string file = directory + "/scenario.json";
        std::ofstream(file) << scenario;
        EXPECT_TRUE(bed->up(build + "/tools/plcsim/plcsim", file)) << "the test bed did not come up";
        // An empty name instead of indexing an empty list; a bed that did not come up then fails
        // in `startDaemon` rather than crashing.
        return bed->interfaces().empty() ? std::string() : bed->interfaces().front();
    }

    void startDaemon(const std::string& interfaceName, const std::string& routerScript = "")
    {
        // A fresh port on every start, because the router-script test restarts the daemon once per
        // case.
        port = freeLoopbackPort();
        std::vector<std::string> arguments = {build + "/plcnet/plcnetEndpoint",
                                              "-p",
                                              std::to_string(port),
                                              "-n",
                                              "hpav",
                                              "-i",
                                              interfaceName,
                                              "-l",
                                              "ERROR"};
        // Without `-r` the daemon gets no router-detection script at all, which is the baseline
        // the other tests use.
        if (!routerScript.empty()) {
            arguments.push_back("-r");
            arguments.push_back(routerScript);
        }
        daemon = ChildProcess(arguments, directory + "/daemon.log");
        ASSERT_TRUE(waitForHttp(port)) << "plcnetEndpoint did not start";
    }

    void stopDaemon()
    {
        // The status is a wait status, so a clean stop must be both a normal exit and exit code 0;
        // being killed by a signal counts as unclean.
        const int status = daemon.stop(SIGTERM, 10000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "plcnetEndpoint did not stop cleanly";
    }

    Overview overview(std::string* reason = nullptr) { return overviewOverHttp(port, reason); }

    // The daemon's descriptor count once the last HTTP connection is closed on its side too.
    int settledDescriptors(int expected)
    {
        // Polls every 100 ms for up to 2.5 s and returns the last count seen; on timeout that
        // count is still above `expected`, so the caller's check reports the actual number.
        int count = daemon.descriptorCount();
        waitUntil([&] { return (count = daemon.descriptorCount()) <= expected; }, std::chrono::milliseconds(2500),
                  std::chrono::milliseconds(100));
        return count;
    }

    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = directory + "/" + name;
        // The body follows a `/bin/sh` shebang, and mode 0700 lets the root-run daemon execute it
        // directly.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }

    std::string build;
    std::string directory;
    std::string id;
    std::unique_ptr<TestBed> bed;
    std::uint16_t port = 0;
    ChildProcess daemon;
};

TEST_F(PlcnetFaultsTest, BrokenRouterDetectionScriptsLeaveACompleteOverviewWithoutARouter)
{
    // One bed serves every script case; only the daemon is restarted between cases.
    const std::string interfaceName = bringUp(scenarioWithRemoteFaults(""));
    struct ScriptCase {
        const char* name;
        const char* body;
    };
    const ScriptCase cases[] = {
        {"hangs", "exec sleep 1000"},
        {"hangs-in-a-child", "sleep 987651; echo late"},
        {"leaves-a-child", "sleep 987652 & echo 02:00:00:00:99:98"},
        {"hangs-after-garbage", "echo 'no router here'; exec sleep 1000"},
        {"fails", "echo 02:00:00:00:75:01 >&2; exit 3"},
        {"binary", "head -c 3000 /dev/urandom"},
        {"not-a-mac", "echo 'zz:00:00:00:75:01'"},
        {"endless", "exec yes 02:00:00:00:75:01:ff"},
        {"unknown-router", "echo 02:00:00:00:99:99"},
        {"not-executable", ""},
    };
    // Each case uses a new daemon, so a hanging or noisy script cannot affect the next case.
    for (const ScriptCase& scriptCase : cases) {
        SCOPED_TRACE(scriptCase.name);
        std::string path = script(scriptCase.name, scriptCase.body);
        // The not-executable case has an empty body and drops the execute bit, so starting the
        // script itself fails.
        if (std::string(scriptCase.name) == "not-executable")
            chmod(path.c_str(), 0600);
        startDaemon(interfaceName, path);
        // A second round checks that discovery still answers after a first run whose script hung,
        // failed or left a child behind.
        for (int round = 0; round < 2; ++round) {
            const Overview answer = overview();
            // Both adapters must be present with product names whatever the script did; a bad
            // script only clears `attached_to_router`.
            ASSERT_EQ(answer.network().devices_size(), 2);
            for (const auto& device : answer.network().devices()) {
                EXPECT_FALSE(device.attached_to_router()) << device.mac_address();
                EXPECT_FALSE(device.product_name().empty()) << device.mac_address();
            }
        }
        stopDaemon();
    }
    // A script stopped at its time-out leaves nothing it started behind (the brackets keep pgrep from finding
    // its own shell).
    EXPECT_EQ(runShell("pgrep -f 'sleep 98765[12]'").output, "");
}

TEST_F(PlcnetFaultsTest, DeletedInterfaceGivesAnEmptyOverviewUntilItIsBack)
{
    const std::string scenario = scenarioWithRemoteFaults("");
    const std::string interfaceName = bringUp(scenario);
    startDaemon(interfaceName);
    std::string reason;
    ASSERT_EQ(overview(&reason).network().devices_size(), 2);
    EXPECT_EQ(reason, "");
    // Baseline taken after one complete answer, so descriptors opened while the daemon starts are
    // not counted as a leak.
    const int descriptors = daemon.descriptorCount();

    // Deleting the host side removes the veth pair; the simulator keeps running in its namespace. The empty
    // overview says why it is empty.
    ASSERT_EQ(runShell("ip link del " + interfaceName).status, 0);
    // Several rounds show that each request on the missing interface gives the same explained
    // empty answer without building up descriptors.
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(overview(&reason).network().devices_size(), 0);
        EXPECT_EQ(reason, "no usable network interface to discover adapters on");
    }
    EXPECT_TRUE(daemon.running());
    EXPECT_LE(settledDescriptors(descriptors), descriptors) << "descriptors leaked while the interface was gone";

    // The same interface name again, with the simulator behind it.
    bed->down();
    ASSERT_EQ(bringUp(scenario), interfaceName);
    int devices = 0;
    // Up to ten requests, because the daemon may need several discovery runs before it uses the
    // recreated interface.
    for (int round = 0; round < 10 && devices != 2; ++round)
        devices = overview().network().devices_size();
    EXPECT_EQ(devices, 2) << "the daemon did not take the interface up again";
    EXPECT_LE(settledDescriptors(descriptors), descriptors);
    stopDaemon();
}

TEST_F(PlcnetFaultsTest, AdapterThatVanishesDuringDiscoveryIsReportedWholeOrNotAtAll)
{
    // The remote answers late, so that its vanishing falls into some discovery run.
    const std::string interfaceName = bringUp(scenarioWithRemoteFaults(R"({"delayMs": 120, "vanishAtMs": 3000})"));
    startDaemon(interfaceName);
    int withRemote = 0;
    int withoutRemote = 0;
    // Bounded by both 100 rounds and 5 s, long enough to pass the remote's vanishing point so that
    // both counters should be non-zero.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 100 && std::chrono::steady_clock::now() < end; ++round) {
        const Overview answer = overview();
        // No answer may be empty or contain extra devices; the local adapter is always reported
        // first.
        ASSERT_GE(answer.network().devices_size(), 1);
        ASSERT_LE(answer.network().devices_size(), 2);
        const auto& local = answer.network().devices(0);
        // MACs are reported without colons, and product text "Hub [MT5]" is reported without its
        // bracketed part.
        EXPECT_EQ(local.mac_address(), "00B052750001");
        EXPECT_EQ(local.product_name(), "Hub");
        if (answer.network().devices_size() == 2) {
            const auto& remote = answer.network().devices(1);
            EXPECT_EQ(remote.mac_address(), "00B052750002");
            EXPECT_EQ(remote.topology(), Overview::Device::REMOTE);
            ++withRemote;
        } else {
            ++withoutRemote;
        }
    }
    EXPECT_GT(withRemote, 0);
    EXPECT_GT(withoutRemote, 0);
    // Once gone, it stays out of the answers.
    EXPECT_EQ(overview().network().devices_size(), 1);
    stopDaemon();
}

// Calls `runRouterDetection` directly with a 300 time-out on a script whose foreground sleep never
// ends.
TEST(RouterDetectionProcessGroup, ScriptStoppedAtItsTimeOutTakesWhatItStartedWithIt)
{
    char pattern[] = "/tmp/router-group-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/script";
    std::ofstream(path) << "#!/bin/sh\necho 02:00:00:00:75:01\nsleep 987653 &\nsleep 987654\n";
    chmod(path.c_str(), 0700);
    // Output printed before the time-out is still returned, and the check expects the background
    // and foreground sleeps to be gone afterwards.
    EXPECT_EQ(runRouterDetection(path, 300), "02:00:00:00:75:01\n");
    EXPECT_EQ(runShell("pgrep -f 'sleep 98765[34]'").output, "");
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

} // namespace
