// Times the SetUserDeviceName endpoint end to end, per family, against the plcsim program behind a
// test bed (a network namespace and a veth pair made by the test-bed scripts): device-type query,
// parameter-block read, write, commit and the wait for the adapter's restart for HomePlug AV, one
// LCMP write for G.hn. Prints the time of each rename and min / median / max per family, and checks
// with a network overview that the last name arrived. Needs root.
//
// Usage: bench_rename [rounds per family (default 5)] [simulated restart time in ms (default 2000)]

#include "common/logging.h"
#include "engine/packet/mac_text.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "getnetworkoverview.pb.h"
#include "setuserdevicename.pb.h"
#include "support/test_bed.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string testbedDir = PLCSIM_TESTBED_DIR;

struct Family {
    const char* label;
    const char* mac;
    bool ghn;
};

const Family families[] = {{"Thunder (remote)", "00:B0:52:70:00:02", false},
                           {"Panther (local)", "00:B0:52:70:00:01", false},
                           {"G.hn (local)", "00:0B:3B:70:00:07", true}};
const char* const ghnPassword = "bench-password";

std::string scenario(unsigned restartMs)
{
    const std::string restart = std::to_string(restartMs);
    return R"({"name": "rename bench", "segments": [{"adapters": [
      {"mac": "00:B0:52:70:00:01", "family": "panther", "deviceName": "Hall", "restartMs": )" +
           restart + R"(},
      {"mac": "00:B0:52:70:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "restartMs": )" +
           restart + R"(},
      {"mac": "00:0B:3B:70:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": ")" +
           ghnPassword + R"("}]}]})";
}

// The scenario file of this run, removed on destruction.
class ScenarioFile {
public:
    ScenarioFile(const std::string& filePath, const std::string& json) : path(filePath) { std::ofstream(path) << json; }
    ~ScenarioFile() { std::remove(path.c_str()); }
    ScenarioFile(const ScenarioFile&) = delete;
    ScenarioFile& operator=(const ScenarioFile&) = delete;

    const std::string path;
};

double renameMs(plcnetProtoGlue& glue, const std::string& mac, const std::string& name, bool& ok)
{
    plcnet::api::SetUserDeviceName request;
    request.set_mac_address(mac);
    request.set_user_device_name(name);
    const auto start = std::chrono::steady_clock::now();
    const plcnet::api::SetUserDeviceNameResponse answer = glue.setUserDeviceName(request).message;
    const auto took = std::chrono::steady_clock::now() - start;
    ok = answer.result() == plcnet::api::SetUserDeviceNameResponse::SUCCESS;
    return std::chrono::duration<double, std::milli>(took).count();
}

std::string overviewName(plcnetProtoGlue& glue, const std::string& mac)
{
    std::string response;
    glue.getNetworkOverview("", response, false);
    plcnet::api::GetNetworkOverview overview;
    overview.ParseFromString(response);
    for (const auto& device : overview.network().devices())
        if (device.mac_address() == macToString(parseMac(mac), ""))
            return device.user_device_name();
    return "<not in overview>";
}

int benchFamily(const Family& family, const std::string& interfaceName, int rounds)
{
    plcnetProtoGlue glue(interfaceName, family.ghn, "", "", ghnPassword);
    std::vector<double> times;
    std::string lastName;
    for (int round = 0; round < rounds; ++round) {
        lastName = "Bench " + std::to_string(round);
        bool ok = false;
        const double ms = renameMs(glue, family.mac, lastName, ok);
        std::printf("  %-18s round %d: %8.1f ms %s\n", family.label, round + 1, ms, ok ? "SUCCESS" : "FAILED");
        if (!ok)
            return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const std::string shown = overviewName(glue, family.mac);
    std::printf("%-18s min %8.1f ms  median %8.1f ms  max %8.1f ms  (next overview shows \"%s\"%s)\n", family.label,
                times.front(), times[times.size() / 2], times.back(), shown.c_str(),
                shown == lastName ? "" : ", MISMATCH");
    return shown == lastName ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::min(100, std::atoi(argv[1]))) : 5;
    const unsigned restartMs =
        argc > 2 ? static_cast<unsigned>(std::max(600, std::min(20000, std::atoi(argv[2])))) : 2000;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_rename: needs root (the test bed creates a network namespace and a veth pair)\n");
        return 2;
    }
    applyLogLevel("ERROR");
    try {
        // An id of its own, so that a run beside this one does not meet it.
        const std::string id = "rb" + std::to_string(getpid() % 100000);
        const ScenarioFile scenarioFile("/tmp/bench-rename-" + id + ".json", scenario(restartMs));
        TestBed bed(testbedDir, id);
        if (!bed.up(PLCSIM_BINARY, scenarioFile.path))
            throw std::runtime_error("testbed-up failed");
        const std::string& hostInterface = bed.interfaces().front();
        std::printf("rename end to end over %s, simulated restart %u ms, %d rounds per family\n", hostInterface.c_str(),
                    restartMs, rounds);
        int failures = 0;
        for (const Family& family : families)
            failures += benchFamily(family, hostInterface, rounds);
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_rename: %s\n", error.what());
        return 1;
    }
}
