// Measures the ubus layer:
//  1. a "uci set" parameters text (Wi-Fi section with SSID and key) converted to blobmsg per second;
//  2. a "uci get" answer of four wireless sections formatted from blobmsg as JSON text per second;
//  3. calls per second by the client through the stand-in bus to an object host (unix socket,
//     bus and host each in a thread of their own), and the resident memory before and after.
// Usage: bench_ubus_call [seconds per measurement, default 1]

#include "common/logging.h"
#include "device/tarni/ubus.h"
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "tools/ubusbus/ubus_bus.h"
#include "tools/ubusbus/ubus_object_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs work repeatedly for the given time; returns runs per second.
double perSecond(double seconds, const std::function<void()>& work)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    long runs = 0;
    while (Clock::now() < end) {
        work();
        ++runs;
    }
    return static_cast<double>(runs) / std::chrono::duration<double>(Clock::now() - start).count();
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

Json::Value wirelessSections()
{
    Json::Value values(Json::objectValue);
    for (const char* name : {"radio0", "radio1", "default_radio0", "default_radio1"}) {
        Json::Value section(Json::objectValue);
        section[".name"] = name;
        section[".type"] = "wifi-iface";
        section["ssid"] = "home network";
        section["key"] = "a long pass phrase";
        section["encryption"] = "psk2";
        section["disabled"] = false;
        section["channel"] = 36;
        values[name] = section;
    }
    Json::Value answer(Json::objectValue);
    answer["values"] = values;
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    applyLogLevel("ERROR"); // the client's DEBUG lines would measure the terminal
    const std::string parameters =
        R"({"config":"wireless","section":"default_radio0","values":{"ssid":"home network","key":"a long pass phrase"}})";
    std::vector<std::uint8_t> members;
    std::printf("uci set parameters to blobmsg: %.0f per second\n",
                perSecond(seconds, [&] { ubuswire::jsonTextToBlobmsg(parameters, members); }));

    std::vector<std::uint8_t> answer;
    ubuswire::jsonToBlobmsg(wirelessSections(), answer);
    std::string text;
    std::printf("uci get answer (%zu bytes) to JSON text: %.0f per second\n", answer.size(),
                perSecond(seconds, [&] { ubuswire::formatBlobmsgJson(answer.data(), answer.size(), text); }));

    char directory[] = "/tmp/bench-ubus-XXXXXX";
    if (::mkdtemp(directory) == nullptr) {
        return 1;
    }
    const std::string socketPath = std::string(directory) + "/ubus.sock";
    UbusBus bus;
    if (!bus.listen(socketPath)) {
        return 1;
    }
    std::thread busThread([&] { bus.run(); });
    UbusObjectHost host;
    const Json::Value sections = wirelessSections();
    bool ready = host.connect(socketPath) && host.addObject("uci", {{"get",
                                                                     [&](const Json::Value&) {
                                                                         return UbusReply{0, sections};
                                                                     }},
                                                                    {"set", [](const Json::Value&) {
                                                                         return UbusReply{0, std::nullopt};
                                                                     }}});
    std::thread hostThread([&] { host.serve(); });
    if (ready) {
        ubus client(socketPath);
        const long before = residentKilobytes();
        std::string response;
        std::printf("uci set calls through the bus: %.0f per second\n",
                    perSecond(seconds, [&] { client.call("uci", "set", parameters, 2000); }));
        std::printf("uci get calls through the bus: %.0f per second\n",
                    perSecond(seconds, [&] { client.call("uci", "get", R"({"config":"wireless"})", response, 2000); }));
        std::printf("resident memory: %ld kB before the calls, %ld kB after\n", before, residentKilobytes());
    }
    host.stop();
    hostThread.join();
    bus.stop();
    busThread.join();
    bus.close();
    ::rmdir(directory);
    return ready ? 0 : 1;
}
