// Brings up simulated networks of growing size on the test bed, starts plcnetEndpoint on them and
// asks for the network overview many times. Prints per network size: the overview latency
// (minimum, median, 99th percentile), the endpoint's CPU time per request, the frames it sends
// per request and its resident memory before and after the run. With --clients, also the latency
// when that many clients ask at the same moment ("concurrent" lines: min, median and max over
// --rounds rounds); with --soak N, the resident memory idle (before the first overview) and after
// every quarter of N further overviews asked by eight clients at once ("rss" lines), and the same for
// the private dirty memory ("dirty" lines).
//
//   overview_bench [--requests N] [--sizes 1,8,32,64] [--network hpav|ghn]
//                  [--clients 1,4,8,32] [--rounds N] [--soak N]
//                  [--endpoint PATH] [--sim PATH] [--testbed DIR]
//
// Run it as root, preferably on a Release build. Paths default to the build tree the bench was
// built in and the source tree it was configured from.

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_bed.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int requests = 200;
    std::vector<int> sizes{1, 8, 32, 64};
    std::vector<int> clients;
    int rounds = 10;
    int soak = 0;
    std::string network = "hpav";
    std::string endpoint;
    std::string sim;
    std::string testbed = std::string(PLCNET_SOURCE_DIR) + "/tools/testbed";
};

struct Concurrent {
    int clients = 0;
    std::vector<double> latencyMs; // of the answered requests
    int failed = 0;                // requests without a 200 answer
};

struct Figures {
    int adapters = 0;
    std::vector<Concurrent> concurrent;
    long rssIdleKb = 0;
    std::vector<std::pair<int, long>> rssAfterOverviewsKb;
    long dirtyIdleKb = 0;
    std::vector<std::pair<int, long>> dirtyAfterOverviewsKb;
    int devices = 0;
    std::vector<double> latencyMs;
    double cpuMsPerRequest = 0;
    double framesPerRequest = 0;
    long rssBeforeKb = 0;
    long rssAfterKb = 0;
};

const std::string testbedId = "ovbench";

std::string buildDirectory()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    for (int level = 0; level < 3; ++level) // .../bench/overview/overview_bench
        directory = directory.substr(0, directory.rfind('/'));
    return directory;
}

std::vector<int> parseList(const std::string& text)
{
    std::vector<int> sizes;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        sizes.push_back(std::stoi(item));
    return sizes;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    options.endpoint = buildDirectory() + "/plcnet/plcnetEndpoint";
    options.sim = buildDirectory() + "/tools/plcsim/plcsim";
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + name);
        const std::string value = argv[++i];
        if (name == "--requests")
            options.requests = std::max(0, std::stoi(value));
        else if (name == "--sizes")
            options.sizes = parseList(value);
        else if (name == "--clients")
            options.clients = parseList(value);
        else if (name == "--rounds")
            options.rounds = std::max(1, std::stoi(value));
        else if (name == "--soak")
            options.soak = std::max(0, std::stoi(value));
        else if (name == "--network")
            options.network = value;
        else if (name == "--endpoint")
            options.endpoint = value;
        else if (name == "--sim")
            options.sim = value;
        else if (name == "--testbed")
            options.testbed = value;
        else
            throw std::runtime_error("unknown option " + name);
    }
    return options;
}

// One local adapter (the coordinator) and n - 1 remote ones of the same network.
std::string scenarioJson(int adapters, const std::string& network)
{
    std::ostringstream json;
    json << R"({"name": "bench )" << adapters
         << R"(", "segments": [{"defaultRate": {"txMbps": 105.0, "rxMbps": 91.875},)"
         << R"( "adapters": [)";
    for (int i = 1; i <= adapters; ++i) {
        const unsigned high = static_cast<unsigned>(i >> 8) & 0xFFu;
        const unsigned low = static_cast<unsigned>(i) & 0xFFu;
        char mac[32];
        std::snprintf(mac, sizeof mac, "%s:%02X:%02X", network == "ghn" ? "30:D3:2D:50" : "00:B0:52:50", high, low);
        char host[32];
        std::snprintf(host, sizeof host, "02:00:00:50:%02X:%02X", high, low);
        const char* family = network == "ghn" ? "ghn" : (i % 2 == 1 ? "panther" : "thunder");
        json << (i > 1 ? ", " : "") << R"({"mac": ")" << mac << R"(", "family": ")" << family << R"(", "role": ")"
             << (i == 1 ? "local" : "remote") << R"(", "deviceName": "Adapter )" << i
             << R"(", "networkName": "Bench", "bridged": [")" << host << R"("]})";
    }
    json << "]}]}";
    return json.str();
}

long readNumber(const std::string& path)
{
    std::ifstream file(path);
    long value = 0;
    file >> value;
    return value;
}

double cpuMilliseconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int countDevices(const std::string& json)
{
    int count = 0;
    for (std::size_t at = json.find("\"macAddress\""); at != std::string::npos;
         at = json.find("\"macAddress\"", at + 1))
        ++count;
    return count;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// plcnetEndpoint on the test bed's interface; its output goes where the bench's goes, so that an ERROR of the daemon
// shows in the results.
class Endpoint {
public:
    Endpoint(const Options& options, const std::string& interfaceName)
        : port(freeLoopbackPort()), process({options.endpoint, "-p", std::to_string(port), "-n", options.network, "-i",
                                             interfaceName, "-l", "ERROR"},
                                            "")
    {
        // Ready once an overview is answered: a request to any other path (such as "/") is a routing error the
        // daemon logs, which would land in the results as if the bench had provoked a fault.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (httpRequest(port, "GET", "/plcnetapi/v0/GetNetworkOverview").status != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Endpoint() { process.stop(SIGTERM, 10000); }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const std::uint16_t port;
    ChildProcess process;
};

// The loopback address client `client` connects from. The daemon admits only a few connections per client
// address, so clients sharing one address would be turned away: each gets its own, as separate devices would.
std::string clientAddress(int client)
{
    return "127.0.1." + std::to_string(1 + client % 250);
}

// The latency of one request in ms, or nullopt when it was not answered 200.
std::optional<double> requestMs(std::uint16_t port, const std::string& path, int client = 0)
{
    const auto begin = std::chrono::steady_clock::now();
    const RawAnswer answer = rawExchange(
        port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", clientAddress(client));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // Only the status line counts: the body of a large network is not copied again on the client's side.
    if (answer.bytes.compare(0, 13, "HTTP/1.1 200 ") != 0)
        return std::nullopt;
    return ms;
}

// `clients` threads ask at the same moment, `rounds` times; every answered request's latency counts.
Concurrent measureConcurrent(std::uint16_t port, const std::string& path, int clients, int rounds)
{
    Concurrent figures;
    figures.clients = clients;
    for (int round = 0; round < rounds; ++round) {
        std::promise<void> go;
        const std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<std::optional<double>>> latencies;
        for (int client = 0; client < clients; ++client)
            latencies.push_back(std::async(std::launch::async, [&, start, client] {
                start.wait();
                return requestMs(port, path, client);
            }));
        go.set_value();
        for (auto& latency : latencies) {
            if (const std::optional<double> ms = latency.get())
                figures.latencyMs.push_back(*ms);
            else
                ++figures.failed;
        }
    }
    return figures;
}

// `total` overviews asked by eight clients in a loop; the resident and the private dirty memory after every
// quarter.
void soak(const Endpoint& endpoint, const std::string& path, int total, Figures& figures)
{
    constexpr int clients = 8;
    const int quarter = std::max(1, total / 4);
    for (int done = 0; done < total;) {
        const int batch = std::min(quarter, total - done);
        std::atomic<int> left{batch};
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client)
            threads.emplace_back([&, client] {
                while (left.fetch_sub(1) > 0)
                    requestMs(endpoint.port, path, client);
            });
        for (std::thread& thread : threads)
            thread.join();
        done += batch;
        // The last answers may still be on their way out of the server: read the figure once it has settled.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        figures.rssAfterOverviewsKb.emplace_back(done, endpoint.process.residentKb());
        figures.dirtyAfterOverviewsKb.emplace_back(done, endpoint.process.privateDirtyKb());
    }
}

Figures measure(const Options& options, int adapters)
{
    const std::string scenarioPath = "/tmp/overview-bench-" + std::to_string(adapters) + ".json";
    std::ofstream(scenarioPath) << scenarioJson(adapters, options.network);
    TestBed bed(options.testbed, testbedId);
    if (!bed.up(options.sim, scenarioPath))
        throw std::runtime_error("test bed did not come up for " + std::to_string(adapters) + " adapters");
    const std::string& interfaceName = bed.interfaces().front();

    Figures figures;
    figures.adapters = adapters;
    {
        Endpoint endpoint(options, interfaceName);
        figures.rssIdleKb = endpoint.process.residentKb();
        figures.dirtyIdleKb = endpoint.process.privateDirtyKb();
        const std::string path = "/plcnetapi/v0/GetNetworkOverview/json";
        std::string body;
        for (int warmUp = 0; warmUp < 3; ++warmUp)
            body = httpRequest(endpoint.port, "GET", path).body;
        figures.devices = countDevices(body);
        figures.rssBeforeKb = endpoint.process.residentKb();
        const std::string txPath = "/sys/class/net/" + interfaceName + "/statistics/tx_packets";
        const long framesBefore = readNumber(txPath);
        const double cpuBefore = cpuMilliseconds(endpoint.process.pid());
        for (int request = 0; request < options.requests; ++request)
            if (const std::optional<double> ms = requestMs(endpoint.port, path))
                figures.latencyMs.push_back(*ms);
        const int requests = std::max(1, options.requests);
        figures.cpuMsPerRequest = (cpuMilliseconds(endpoint.process.pid()) - cpuBefore) / requests;
        figures.framesPerRequest = static_cast<double>(readNumber(txPath) - framesBefore) / requests;
        figures.rssAfterKb = endpoint.process.residentKb();
        for (int clients : options.clients)
            figures.concurrent.push_back(measureConcurrent(endpoint.port, path, clients, options.rounds));
        if (options.soak > 0)
            soak(endpoint, path, options.soak, figures);
    }
    bed.down();
    unlink(scenarioPath.c_str());
    return figures;
}

// "concurrent <adapters> <clients> <min> <median> <max> failed <n>" (ms), and the worst latency against
// twice the single client's median plus 10 %.
void printConcurrent(const Figures& f)
{
    double single = 0;
    for (const Concurrent& c : f.concurrent) {
        if (c.latencyMs.empty()) {
            std::printf("concurrent %d %d - - - failed %d\n", f.adapters, c.clients, c.failed);
            continue;
        }
        if (c.clients == 1)
            single = percentile(c.latencyMs, 0.5);
        const double worst = percentile(c.latencyMs, 1.0);
        std::printf("concurrent %d %d %.1f %.1f %.1f failed %d", f.adapters, c.clients, percentile(c.latencyMs, 0.0),
                    percentile(c.latencyMs, 0.5), worst, c.failed);
        if (single > 0)
            std::printf("  (max / (2.2 x single median) = %.2f)", worst / (2.2 * single));
        std::printf("\n");
    }
}

// "<label> <adapters> idle <kB> after <n> <kB> ..."
void printSoakLine(const char* label, int adapters, long idleKb, const std::vector<std::pair<int, long>>& afterKb)
{
    std::printf("%s %d idle %ld", label, adapters, idleKb);
    for (const auto& [overviews, kb] : afterKb)
        std::printf(" after %d %ld", overviews, kb);
    std::printf("\n");
}

void printSoak(const Figures& f)
{
    if (f.rssAfterOverviewsKb.empty())
        return;
    printSoakLine("rss", f.adapters, f.rssIdleKb, f.rssAfterOverviewsKb);
    printSoakLine("dirty", f.adapters, f.dirtyIdleKb, f.dirtyAfterOverviewsKb);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parseOptions(argc, argv);
        if (geteuid() != 0) {
            std::fprintf(stderr, "overview_bench: needs root (the test bed creates network namespaces)\n");
            return 2;
        }
        std::printf("plcnetEndpoint %s, network type %s, %d requests per size\n", options.endpoint.c_str(),
                    options.network.c_str(), options.requests);
        std::printf("%8s %8s %9s %9s %9s %12s %11s %10s %10s\n", "adapters", "devices", "min ms", "median ms", "p99 ms",
                    "cpu ms/req", "frames/req", "rss kB", "rss end kB");
        for (int adapters : options.sizes) {
            const Figures f = measure(options, adapters);
            if (!f.latencyMs.empty())
                std::printf("%8d %8d %9.1f %9.1f %9.1f %12.2f %11.1f %10ld %10ld\n", f.adapters, f.devices,
                            percentile(f.latencyMs, 0.0), percentile(f.latencyMs, 0.5), percentile(f.latencyMs, 0.99),
                            f.cpuMsPerRequest, f.framesPerRequest, f.rssBeforeKb, f.rssAfterKb);
            printConcurrent(f);
            printSoak(f);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "overview_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
