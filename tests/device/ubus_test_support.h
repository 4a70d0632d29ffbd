#pragma once
// Helpers of the ubus tests: hex byte strings, a fresh temporary directory for sockets, captured
// log channels, and a stand-in bus with an object host each running in a thread of its own.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logging.h"
#include "device/tarni/ubuswire/ubus_protocol.h"
#include "support/captured_log.h"
#include "tools/ubusbus/ubus_bus.h"
#include "tools/ubusbus/ubus_object_host.h"

namespace ubustest {

// The number the blocking client returns, and the wire carries, for a status.
constexpr int code(ubuswire::Status status)
{
    return static_cast<int>(ubuswire::wireCode(status));
}

// "00 05 | 0a ff" -> bytes; spaces, newlines and '|' are ignored.
inline std::vector<std::uint8_t> hexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char character : text) {
        if (std::isxdigit(static_cast<unsigned char>(character)) != 0) {
            digits += character;
        }
    }
    for (std::size_t index = 0; index + 1 < digits.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    return text;
}

// A directory made for one test and removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ubus-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            directory = pattern;
        }
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    std::string path(const std::string& name) const { return (directory / name).string(); }

private:
    std::filesystem::path directory;
};

using testsupport::CapturedLog;

// The stand-in bus serving in a thread.
class RunningBus {
public:
    explicit RunningBus(const std::string& socketPath)
    {
        listening = bus.listen(socketPath);
        if (listening) {
            thread = std::thread([this] { bus.run(); });
        }
    }
    ~RunningBus()
    {
        bus.stop();
        if (thread.joinable()) {
            thread.join();
        }
        bus.close();
    }
    RunningBus(const RunningBus&) = delete;
    RunningBus& operator=(const RunningBus&) = delete;

    bool listening = false;

private:
    UbusBus bus;
    std::thread thread;
};

// An object host with its objects published, serving in a thread.
class RunningHost {
public:
    RunningHost(const std::string& socketPath, const std::map<std::string, std::map<std::string, UbusMethod>>& objects,
                const std::map<std::string, std::map<std::string, UbusRawMethod>>& rawMethods = {})
    {
        ready = host.connect(socketPath);
        for (const auto& [path, methods] : objects) {
            ready = ready && host.addObject(path, methods);
        }
        for (const auto& [path, methods] : rawMethods) {
            for (const auto& [name, handler] : methods) {
                ready = ready && host.addRawMethod(path, name, handler);
            }
        }
        if (ready) {
            thread = std::thread([this] { host.serve(); });
        }
    }
    ~RunningHost()
    {
        host.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    bool ready = false;

private:
    UbusObjectHost host;
    std::thread thread;
};

} // namespace ubustest
