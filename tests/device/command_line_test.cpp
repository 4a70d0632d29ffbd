/*
 * Checks the device endpoint's command-line handling as built by describeDeviceOptions and run by
 * parseCommandLine. The tests cover defaults with no arguments, the order of options in the help
 * text, the ubus socket option, rejected options and stray arguments, the version line, and the
 * secret-file and TLS options. Every test goes through parse, which puts a program name in front
 * and captures the printed output so that only stdout is inspected.
 */
#include "common/version.h"
#include "device/options/device_options.h"
#include "device/tarni/ubus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns what parseCommandLine returns. The tests expect an empty optional for accepted arguments
// and an exit code otherwise: 0 after help or version, 1 after a rejection. The vector is taken by
// value so the program name can be inserted into this copy only.
std::optional<int> parse(std::vector<const char*> arguments, ServiceOptions& service, std::string& socket,
                         std::string* out = nullptr)
{
    arguments.insert(arguments.begin(), "deviceEndpoint");
    const auto description = describeDeviceOptions(service, socket);
    // Both streams are captured so that help and error text stay out of the test output. Stderr is
    // read back and dropped; only stdout is handed to out.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto exitCode = parseCommandLine(description, static_cast<int>(arguments.size()), arguments.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (out)
        *out = printed;
    return exitCode;
}

TEST(DeviceCommandLineTest, DefaultsAndHelp)
{
    ServiceOptions service;
    std::string socket;
    EXPECT_FALSE(parse({}, service, socket));
    EXPECT_EQ(service.port.value, 14791);
    EXPECT_EQ(socket, defaultUbusSocketPath);

    std::string out;
    // Help given after an accepted option still ends parsing with exit code 0.
    const auto exitCode = parse({"-p", "1", "--help"}, service, socket, &out);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0);
    const char* order[] = {"--help", "--port",      "--username",      "--password",   "--realm",
                           "--ha1",  "--log-level", "--developer-log", "--ubus-socket"};
    // Each option must be found after the one before it, so reordering the description fails here.
    // Starting from 0 means the first name must not sit at position 0 either.
    std::size_t last = 0;
    for (const char* name : order) {
        const std::size_t at = out.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(out.find("--interface"), std::string::npos);
}

TEST(DeviceCommandLineTest, SocketOptionAndRejections)
{
    ServiceOptions service;
    std::string socket;
    EXPECT_FALSE(parse({"--ubus-socket", "/tmp/bus.sock"}, service, socket));
    EXPECT_EQ(socket, "/tmp/bus.sock");
    for (const auto& arguments :
         std::vector<std::vector<const char*>>{{"--network-type", "hpav"}, {"-p", "1", "extra"}}) {
        const auto rejected = parse(arguments, service, socket);
        ASSERT_TRUE(rejected);
        EXPECT_EQ(*rejected, 1);
    }
}

TEST(DeviceCommandLineTest, VersionNamesProgramAndProjectVersion)
{
    ServiceOptions service;
    std::string socket;
    std::string out;
    const auto exitCode = parse({"--version"}, service, socket, &out);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(out, std::string("deviceEndpoint ") + projectVersion() + "\n");
}

TEST(DeviceCommandLineTest, SecretFileAndHttpsOptions)
{
    ServiceOptions service;
    std::string socket;
    EXPECT_FALSE(
        parse({"--password-file", "/etc/pw", "--tls-cert", "/etc/c.pem", "--tls-key", "/etc/k.pem"}, service, socket));
    EXPECT_EQ(service.passwordFile, "/etc/pw");
    EXPECT_EQ(service.tlsCertificateFile, "/etc/c.pem");
    EXPECT_EQ(service.tlsKeyFile, "/etc/k.pem");
    std::string out;
    parse({"--help"}, service, socket, &out);
    for (const char* name : {"--password-file", "--tls-cert", "--tls-key", "LAN"})
        EXPECT_NE(out.find(name), std::string::npos) << name;
}

} // namespace
