/*
 * Checks how plcnetEndpoint reads its command line: each test runs an argument list through
 * describePlcnetOptions and parseCommandLine with stdout and stderr captured, then inspects the
 * filled option structs, the returned optional exit code and the captured text. An unset exit code
 * goes with a successful parse. A set one goes with help or version (0), or with a rejected line
 * (non-zero, and exactly 1 for stray words and unknown network types). The cases cover defaults,
 * every short and long name, the priority of help and version, the help text and its order, port
 * bounds and the accepted network types.
 */
#include "common/version.h"
#include "engine/messages/GhnMMs.h"
#include "plcnet/options/plcnet_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Everything one parse yields: the exit code, the two option structs the description wrote into,
// and the text sent to stdout and stderr.
struct Parsed {
    std::optional<int> exitCode;
    ServiceOptions service;
    PlcnetOptions plcnet;
    std::string out;
    std::string err;
};

// Takes the list by value so the program name can be put in front as argv[0]; the error and
// version checks expect that same name at the start of the output.
Parsed parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "plcnetEndpoint");
    Parsed parsed;
    // The description is built over parsed's own structs, and those are the ones the tests read
    // after parsing.
    const auto description = describePlcnetOptions(parsed.service, parsed.plcnet);
    // Capturing starts before parsing so help, version and error text are all caught; each capture
    // is ended by its Get call below.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.exitCode = parseCommandLine(description, static_cast<int>(arguments.size()), arguments.data());
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(PlcnetCommandLineTest, DefaultsWithoutOptions)
{
    const Parsed p = parse({});
    EXPECT_FALSE(p.exitCode);
    // The same default that the help text shows as (=47912).
    EXPECT_EQ(p.service.port.value, 47912);
    EXPECT_EQ(p.plcnet.networkType, "auto");
    EXPECT_FALSE(p.plcnet.olderFamilies);
    EXPECT_EQ(p.plcnet.interfaceName, "");
    EXPECT_EQ(p.service.logLevel, "INFO");
    EXPECT_FALSE(p.service.developerLog);
    EXPECT_EQ(p.service.realm, "");
}

TEST(PlcnetCommandLineTest, ShortAndLongNamesSetEveryOption)
{
    // "-i" takes the space-separated "eth0 eth1" as a single value, and "-d" is a flag with no
    // value, so "-m" follows it directly.
    const Parsed p = parse({"-p", "8080",        "-i", "eth0 eth1", "-n", "hpav", "-U",
                            "u",  "-P",          "pw", "-R",        "r",  "-H",   "h",
                            "-r", "/bin/script", "-l", "DEBUG",     "-d", "-m",   "00:11:22:33:44:55"});
    ASSERT_FALSE(p.exitCode) << p.err;
    EXPECT_EQ(p.service.port.value, 8080);
    EXPECT_EQ(p.plcnet.interfaceName, "eth0 eth1");
    EXPECT_EQ(p.plcnet.networkType, "hpav");
    EXPECT_EQ(p.service.username, "u");
    EXPECT_EQ(p.service.password, "pw");
    EXPECT_EQ(p.service.realm, "r");
    EXPECT_EQ(p.service.ha1, "h");
    EXPECT_EQ(p.plcnet.routerDetectionScript, "/bin/script");
    EXPECT_EQ(p.service.logLevel, "DEBUG");
    EXPECT_TRUE(p.service.developerLog);
    EXPECT_EQ(p.plcnet.macAddress, "00:11:22:33:44:55");
}

TEST(PlcnetCommandLineTest, HelpWinsOverOtherOptions)
{
    for (const auto& arguments : std::vector<std::vector<const char*>>{
             {"--help"}, {"-p", "1", "-h"}, {"-h", "--port", "99999"}, {"--bogus", "--help"}}) {
        const Parsed p = parse(arguments);
        ASSERT_TRUE(p.exitCode);
        EXPECT_EQ(*p.exitCode, 0);
        // rfind with position 0 only looks at the start, so this is a prefix test.
        EXPECT_EQ(p.out.rfind("Allowed options:\n", 0), 0u) << p.out;
    }
}

TEST(PlcnetCommandLineTest, HelpListsOptionsInOrder)
{
    const std::string out = parse({"-h"}).out;
    const char* order[] = {"--help",          "--port",          "--interface",
                           "--network-type",  "--username",      "--password",
                           "--realm",         "--ha1",           "--router-detection-script",
                           "--log-level",     "--developer-log", "--mac-address",
                           "--lcmp-password", "--version"};
    // last starts at 0 and the help begins with its header line, so each name, --help included,
    // must be found strictly after the one before it.
    std::size_t last = 0;
    for (const char* name : order) {
        const std::size_t at = out.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_NE(out.find("set precomputed ha1 key for digest auth"), std::string::npos);
    EXPECT_NE(out.find("(=47912)"), std::string::npos);
}

TEST(PlcnetCommandLineTest, VersionNamesProgramAndProjectVersion)
{
    for (const auto& arguments : std::vector<std::vector<const char*>>{{"--version"}, {"-p", "1", "--version"}}) {
        const Parsed p = parse(arguments);
        ASSERT_TRUE(p.exitCode);
        EXPECT_EQ(*p.exitCode, 0);
        // Same prefix test: the output starts with the program name, a space and projectVersion(),
        // and it ends in a newline.
        EXPECT_EQ(p.out.rfind(std::string("plcnetEndpoint ") + projectVersion(), 0), 0u) << p.out;
        EXPECT_EQ(p.out.back(), '\n');
    }
    EXPECT_NE(std::string(projectVersion()).find('.'), std::string::npos);
}

TEST(PlcnetCommandLineTest, LcmpPasswordDefaultsToTheBuiltInOneWithoutShowingIt)
{
    // The option defaults to the built-in password, and a value containing a space is kept whole.
    EXPECT_EQ(parse({}).plcnet.lcmpPassword, GhnMMs::defaultLcmpPassword);
    EXPECT_EQ(parse({"--lcmp-password", "other secret"}).plcnet.lcmpPassword, "other secret");
    const std::string help = parse({"-h"}).out;
    EXPECT_NE(help.find("set access password for G.hn LCMP"), std::string::npos);
    // The help describes the option but must not contain its default value.
    EXPECT_EQ(help.find(GhnMMs::defaultLcmpPassword), std::string::npos);
}

TEST(PlcnetCommandLineTest, RejectedCommandLinesExitNonZeroWithAMessage)
{
    for (const auto& arguments : std::vector<std::vector<const char*>>{
             {"--bogus"}, {"--port"}, {"-p", "65536"}, {"-p", "-1"}, {"-p", "12ab"}, {"-p", ""}}) {
        const Parsed p = parse(arguments);
        ASSERT_TRUE(p.exitCode) << arguments[0];
        EXPECT_NE(*p.exitCode, 0);
        EXPECT_FALSE(p.err.empty());
    }
    // Words that are no option and network types other than ghn and hpav end it with one line naming them.
    for (const auto& [arguments, named] : std::vector<std::pair<std::vector<const char*>, std::string>>{
             {{"-p", "39926", "-i", "eth1", "hpav"}, "\"hpav\""},
             {{"extra", "-n", "hpav"}, "\"extra\""},
             {{"-n", "GHN"}, "\"GHN\""},
             {{"--network-type", "homeplug"}, "\"homeplug\""}}) {
        const Parsed p = parse(arguments);
        ASSERT_TRUE(p.exitCode) << named;
        EXPECT_EQ(*p.exitCode, 1);
        EXPECT_NE(p.err.find(named), std::string::npos) << p.err;
        // Exactly one newline means the whole message is a single line.
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        EXPECT_EQ(p.err.rfind("plcnetEndpoint: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find("(see plcnetEndpoint --help)"), std::string::npos) << p.err;
    }
    // The bounds themselves are accepted: 65535 and 0 parse, while 65536 and -1 above are refused.
    EXPECT_EQ(parse({"-p", "65535"}).service.port.value, 65535);
    EXPECT_EQ(parse({"-p", "0"}).service.port.value, 0);
}

TEST(PlcnetCommandLineTest, NetworkTypesAndOlderFamilies)
{
    // Only these lowercase words are taken; "GHN" and "homeplug" are refused in the test above.
    for (const char* type : {"ghn", "hpav", "auto"}) {
        const Parsed p = parse({"-n", type});
        ASSERT_FALSE(p.exitCode) << p.err;
        EXPECT_EQ(p.plcnet.networkType, type);
    }
    EXPECT_TRUE(parse({"--older-families"}).plcnet.olderFamilies);
    const std::string help = parse({"-h"}).out;
    EXPECT_NE(help.find("[ghn|hpav|auto]"), std::string::npos) << help;
    EXPECT_NE(help.find("--older-families"), std::string::npos) << help;
}

TEST(PlcnetCommandLineTest, SecretFileAndHttpsOptions)
{
    // Three options that take file paths, each stored unchanged in the service struct.
    const Parsed p = parse({"--password-file", "/etc/pw", "--tls-cert", "/etc/c.pem", "--tls-key", "/etc/k.pem"});
    ASSERT_FALSE(p.exitCode) << p.err;
    EXPECT_EQ(p.service.passwordFile, "/etc/pw");
    EXPECT_EQ(p.service.tlsCertificateFile, "/etc/c.pem");
    EXPECT_EQ(p.service.tlsKeyFile, "/etc/k.pem");
    const std::string help = parse({"-h"}).out;
    for (const char* name : {"--password-file", "--tls-cert", "--tls-key", "LAN"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
