// plcnetEndpoint against a simulated network of four HomePlug AV adapters (answering 10 ms after a request)
// on the test bed, while a hostile host in the simulator's namespace answers every version broadcast from
// 2000 made-up addresses, 5 and 20 ms after it. Prints how many overviews listed every adapter, their
// latency, the endpoint's resident memory idle and after every quarter of the overviews ("flood" lines);
// then, without the flood, the latency of overviews asked while a rename waits for its adapter's 3 s
// restart, and how long the rename took ("beside" lines). The last line sums both up.
//
//   station_flood_bench [--overviews N (default 100)] [--stations N (default 2000)]
//                       [--endpoint PATH] [--sim PATH] [--testbed DIR]
//
// Run it as root, preferably on a Release build.

#include "support/child_process.h"
#include "support/hostile_station.h"
#include "support/http_client.h"
#include "support/test_bed.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int overviews = 100;
    unsigned stations = 2000;
    std::string endpoint;
    std::string sim;
    std::string testbed = std::string(PLCNET_SOURCE_DIR) + "/tools/testbed";
};

const std::string testbedId = "flood";
const std::vector<std::string> adapterMacs = {"00B052620001", "00B052620002", "00B052620003", "00B052620004"};

const char* const scenario = R"({"name": "station flood bench", "segments": [{"adapters": [
  {"mac": "00:B0:52:62:00:01", "family": "panther", "deviceName": "Hall", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:62:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "restartMs": 3000,
   "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:62:00:03", "family": "panther", "role": "remote", "deviceName": "Attic",
   "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:62:00:04", "family": "thunder", "role": "remote", "deviceName": "Cellar",
   "faults": {"delayMs": 10}}]}]})";

std::string buildDirectory()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    for (int level = 0; level < 3; ++level) // .../bench/station_flood/station_flood_bench
        directory = directory.substr(0, directory.rfind('/'));
    return directory;
}

Options parse(int argc, char** argv)
{
    Options options;
    options.endpoint = buildDirectory() + "/plcnet/plcnetEndpoint";
    options.sim = buildDirectory() + "/tools/plcsim/plcsim";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--overviews")
            options.overviews = std::max(4, std::atoi(value.c_str()));
        else if (name == "--stations")
            options.stations = static_cast<unsigned>(std::max(0, std::atoi(value.c_str())));
        else if (name == "--endpoint")
            options.endpoint = value;
        else if (name == "--sim")
            options.sim = value;
        else if (name == "--testbed")
            options.testbed = value;
        else
            throw std::invalid_argument("unknown option " + name);
    }
    return options;
}

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// An overview over HTTP: its latency, and whether it listed every adapter of the scenario.
struct Overview {
    double ms = 0;
    bool complete = false;
};

Overview askOverview(std::uint16_t port)
{
    const auto begin = std::chrono::steady_clock::now();
    const HttpResponse answer = httpRequest(port, "GET", "/plcnetapi/v0/GetNetworkOverview/json");
    Overview overview{msSince(begin), answer.status == 200};
    for (const std::string& mac : adapterMacs)
        overview.complete = overview.complete && answer.body.find(mac) != std::string::npos;
    return overview;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The hostile station, its socket opened inside the test bed's namespace.
std::unique_ptr<HostileStation> startStation(unsigned stations)
{
    const std::string namespacePath = "/run/netns/plcsim-" + testbedId;
    return std::async(std::launch::async,
                      [&] {
                          const int target = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
                          if (target < 0 || setns(target, CLONE_NEWNET) != 0)
                              throw std::runtime_error("cannot enter " + namespacePath);
                          close(target);
                          return std::make_unique<HostileStation>(HostileStation::openSocket(testbedId + "s0"),
                                                                  stations);
                      })
        .get();
}

struct Summary {
    std::string beside;
    std::string flood;
};

void floodFigures(const Options& options, std::uint16_t port, ChildProcess& endpoint, Summary& summary)
{
    askOverview(port);
    const long idleKb = endpoint.residentKb();
    const std::unique_ptr<HostileStation> station = startStation(options.stations);
    std::vector<double> latencies;
    int complete = 0;
    std::printf("flood rss idle %ld kB\n", idleKb);
    for (int i = 1; i <= options.overviews; ++i) {
        const Overview overview = askOverview(port);
        latencies.push_back(overview.ms);
        complete += overview.complete ? 1 : 0;
        if (i % (options.overviews / 4) == 0)
            std::printf("flood rss after %d overviews %ld kB\n", i, endpoint.residentKb());
    }
    const long lastKb = endpoint.residentKb();
    std::printf("flood complete %d of %d overviews, median %.1f ms, max %.1f ms, %u stations, %llu forged answers\n",
                complete, options.overviews, median(latencies), *std::max_element(latencies.begin(), latencies.end()),
                options.stations, static_cast<unsigned long long>(station->answersSent()));
    char text[400];
    std::snprintf(text, sizeof text,
                  "%u forged stations: every adapter in %d of %d overviews (median %.1f ms); RSS idle %ld kB, after "
                  "the overviews %ld kB (%+ld kB)",
                  options.stations, complete, options.overviews, median(latencies), idleKb, lastKb, lastKb - idleKb);
    summary.flood = text;
}

void besideFigures(std::uint16_t port, Summary& summary)
{
    // SetUserDeviceName for 00:B0:52:62:00:02 with a new name (protobuf: field 1 MAC text, field 2 name).
    const std::string mac = "00:B0:52:62:00:02";
    const std::string name = "Renamed " + std::to_string(getpid());
    std::string body;
    body += '\x0A';
    body += static_cast<char>(mac.size());
    body += mac;
    body += '\x12';
    body += static_cast<char>(name.size());
    body += name;
    const auto begin = std::chrono::steady_clock::now();
    auto rename = std::async(std::launch::async,
                             [&] { return httpRequest(port, "POST", "/plcnetapi/v0/SetUserDeviceName", body); });
    // The rename has read and written the block and waits for the restart by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    while (rename.wait_for(std::chrono::seconds(0)) != std::future_status::ready && latencies.size() < 20)
        latencies.push_back(askOverview(port).ms);
    const HttpResponse renamed = rename.get();
    const double renameMs = msSince(begin);
    std::printf("beside %zu overviews during a rename: median %.1f ms, max %.1f ms; rename %.0f ms, status %d\n",
                latencies.size(), median(latencies),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), renameMs,
                renamed.status);
    char text[200];
    std::snprintf(text, sizeof text, "overview during a rename (3 s restart): median %.1f ms over %zu, rename %.0f ms",
                  median(latencies), latencies.size(), renameMs);
    summary.beside = text;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parse(argc, argv);
        const std::string scenarioPath = "/tmp/station-flood-bench.json";
        std::ofstream(scenarioPath) << scenario;
        TestBed bed(options.testbed, testbedId);
        if (!bed.up(options.sim, scenarioPath) || bed.interfaces().empty())
            throw std::runtime_error("the test bed did not come up");
        const std::uint16_t port = freeLoopbackPort();
        ChildProcess endpoint(
            {options.endpoint, "-p", std::to_string(port), "-n", "hpav", "-i", bed.interfaces().front(), "-l", "ERROR"},
            "");
        if (!waitForHttp(port))
            throw std::runtime_error("plcnetEndpoint did not start");
        Summary summary;
        besideFigures(port, summary);
        floodFigures(options, port, endpoint, summary);
        endpoint.stop(SIGTERM, 10000);
        std::printf("%s; %s\n", summary.flood.c_str(), summary.beside.c_str());
        std::remove(scenarioPath.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "station_flood_bench: %s\n", error.what());
        return 1;
    }
}
