/*
 * Tests the scenario JSON parser from two sides. A parameterised table of broken scenarios must
 * each throw ScenarioError, and the message must contain a text that names the offending key path.
 * Positive cases check the defaults filled in for a chip family and that each shipped `.json` file
 * under PLCSIM_SCENARIO_DIR loads. parseScenario takes JSON text, while loadScenarioFile takes a
 * path and names that path when the file cannot be read. Most table rows come from oneAdapter, so
 * one valid adapter is changed one field at a time.
 */
#include "tools/plcsim/scenario.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

using plcsim::parseScenario;
using plcsim::ScenarioError;

// Builds a one-segment scenario with a single Panther adapter whose MAC passes validation;
// `adapterFields` is pasted straight after the family, so it must be empty or begin with a comma.
std::string oneAdapter(const std::string& adapterFields)
{
    return R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "panther")" + adapterFields + "}]}]}";
}

// One row of the rejection table: `what` becomes the test name, `json` is fed to parseScenario,
// and `expectedMessage` must occur somewhere in the error text.
struct BadScenario {
    const char* what;
    std::string json;
    const char* expectedMessage;
};

class BadScenarioTest : public ::testing::TestWithParam<BadScenario> {};

// A scenario that parses without throwing fails the row; a ScenarioError passes only when its
// message contains the expected text.
TEST_P(BadScenarioTest, IsRejectedWithAMessageNamingTheKey)
{
    try {
        parseScenario(GetParam().json);
        FAIL() << "accepted: " << GetParam().json;
    } catch (const ScenarioError& error) {
        // The match is a substring search, so a row may give only the start of a message; the
        // local-management row expects just "must be an individual", which the group-address row's
        // full text also begins with.
        EXPECT_NE(std::string(error.what()).find(GetParam().expectedMessage), std::string::npos) << error.what();
    }
}

// Error paths name the position of the bad value, such as segments[0].adapters[1].mac for the
// second adapter, and cross-field checks (duplicate MACs, a remote with no local adapter,
// differing network passwords, rates to unknown adapters) are reported on the later or referring
// entry.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScenarioTest,
    ::testing::Values(
        BadScenario{"not json", "{\"segments\": [", "not valid JSON"},
        BadScenario{"duplicate key", R"({"segments": [], "segments": []})", "not valid JSON"},
        BadScenario{"unknown top key", R"({"segments": [], "colour": 1})", "colour: unknown key"},
        BadScenario{"no segments", R"({"name": "x"})", "missing key \"segments\""},
        BadScenario{"unknown adapter key", oneAdapter(R"(, "colour": "red")"),
                    "segments[0].adapters[0].colour: unknown key"},
        BadScenario{"unknown family", R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "x"}]}]})",
                    "segments[0].adapters[0].family: unknown chip family \"x\""},
        BadScenario{"bad mac", R"({"segments": [{"adapters": [{"mac": "00:B0:52", "family": "panther"}]}]})",
                    "segments[0].adapters[0].mac: \"00:B0:52\" is not a MAC address"},
        BadScenario{"group mac", R"({"segments": [{"adapters": [{"mac": "01:00:00:00:00:01", "family": "panther"}]}]})",
                    "segments[0].adapters[0].mac: must be an individual adapter address"},
        BadScenario{"local management mac",
                    R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:01", "family": "panther"}]}]})",
                    "segments[0].adapters[0].mac: must be an individual"},
        BadScenario{"bad role", oneAdapter(R"(, "role": "middle")"),
                    "segments[0].adapters[0].role: \"middle\" is not one of local, remote"},
        BadScenario{"name too long", oneAdapter(", \"deviceName\": \"" + std::string(65, 'n') + "\""),
                    "segments[0].adapters[0].deviceName: is longer than 64 bytes"},
        BadScenario{"suffix out of range", oneAdapter(R"(, "versionSuffix": 70000)"),
                    "segments[0].adapters[0].versionSuffix: must be between 0 and 65535"},
        BadScenario{"suffix not a number", oneAdapter(R"(, "versionSuffix": "2")"),
                    "segments[0].adapters[0].versionSuffix: must be a whole number"},
        BadScenario{"bad ipv4", oneAdapter(R"(, "ipv4": "192.0.2.300")"),
                    "segments[0].adapters[0].ipv4: \"192.0.2.300\" is not a dotted IPv4 address"},
        BadScenario{"loss rate above one", oneAdapter(R"(, "faults": {"lossRate": 1.5})"),
                    "segments[0].adapters[0].faults.lossRate: must be between 0 and 1"},
        BadScenario{"unknown fault", oneAdapter(R"(, "faults": {"explode": true})"),
                    "segments[0].adapters[0].faults.explode: unknown key"},
        BadScenario{"return before vanish", oneAdapter(R"(, "faults": {"vanishAtMs": 500, "returnAtMs": 100})"),
                    "faults.returnAtMs: must be later than vanishAtMs"},
        BadScenario{"bad speed", oneAdapter(R"(, "ethernet": {"speedMbps": 55})"),
                    "ethernet.speedMbps: must be 10, 100 or 1000"},
        BadScenario{"duplicate mac",
                    R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "panther"},
                                                    {"mac": "00:B0:52:00:00:10", "family": "thunder"}]}]})",
                    "segments[0].adapters[1].mac: 00:B0:52:00:00:10 appears more than once"},
        BadScenario{
            "remote without local",
            R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "panther", "role": "remote"}]}]})",
            "segments[0].adapters[0].role: remote adapter has no local adapter"},
        BadScenario{"rate to unknown adapter",
                    R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "panther"}],
                        "rates": [{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:99", "txMbps": 1, "rxMbps": 1}]}]})",
                    "segments[0].rates[0].to: 00:B0:52:00:00:99 is no adapter of this segment"},
        BadScenario{"rate without rx",
                    R"({"segments": [{"adapters": [{"mac": "00:B0:52:00:00:10", "family": "panther"}],
                        "rates": [{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:10", "txMbps": 1}]}]})",
                    "segments[0].rates[0]: missing key \"rxMbps\""},
        BadScenario{"short network password", oneAdapter(R"(, "networkPassword": "secret")"),
                    "segments[0].adapters[0].networkPassword: must be 8 to 64 printable ASCII characters"},
        BadScenario{"network password not printable", oneAdapter(R"(, "devicePassword": "abc\tdefgh")"),
                    "segments[0].adapters[0].devicePassword: must be 8 to 64 printable ASCII characters"},
        BadScenario{"members disagree on the network password",
                    R"({"segments": [{"adapters": [
                        {"mac": "00:B0:52:00:00:10", "family": "panther", "networkPassword": "first-secret"},
                        {"mac": "00:B0:52:00:00:11", "family": "thunder", "networkPassword": "other-secret"}]}]})",
                    "segments[0].adapters[1].networkPassword: differs from the password another adapter"},
        BadScenario{"block format not hex", oneAdapter(R"(, "parameterBlock": {"format": "256"})"),
                    "parameterBlock.format: must be a format word such as \"0x0100\""},
        BadScenario{"block size for a fixed format",
                    oneAdapter(R"(, "parameterBlock": {"format": "0x0100", "size": 2048})"),
                    "parameterBlock.size: follows from a format word below 0x0104"},
        BadScenario{"block size too large", oneAdapter(R"(, "parameterBlock": {"format": "0x0700", "size": 20000})"),
                    "parameterBlock.size: must be between 1024 and 16352"},
        BadScenario{"block size not whole words",
                    oneAdapter(R"(, "parameterBlock": {"format": "0x0700", "size": 2050})"),
                    "parameterBlock.size: must be a multiple of 4"},
        BadScenario{"verev without address",
                    R"({"segments": [{"adapters": [{"mac": "02:00:00:00:00:10", "family": "verev"}]}]})",
                    "segments[0].adapters[0]: missing key \"ipv4\""}),
    [](const ::testing::TestParamInfo<BadScenario>& param) {
        // Row descriptions contain spaces, and gtest parameter names must be alphanumeric or
        // underscore, so each other character becomes '_' ("not json" becomes "not_json").
        std::string name = param.param.what;
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Only deviceName, one fault and ipv4 are given; the rest must come from Panther defaults, and an
// adapter without a role counts as local.
TEST(PlcsimScenario, FillsFamilyDefaultsAndKeepsGivenValues)
{
    const auto scenario =
        parseScenario(oneAdapter(R"(, "deviceName": "Hall", "faults": {"delayMs": 40}, "ipv4": "192.0.2.5")"));
    ASSERT_EQ(scenario.segments.size(), 1u);
    const auto& adapter = scenario.segments[0].adapters[0];
    EXPECT_EQ(adapter.family, plcsim::Family::Panther);
    EXPECT_TRUE(adapter.local);
    // 0x20 is the device id a Panther gets when the scenario gives none.
    EXPECT_EQ(adapter.deviceId, 0x20);
    EXPECT_FALSE(adapter.firmware.empty());
    EXPECT_EQ(adapter.deviceName, "Hall");
    EXPECT_EQ(adapter.faults.delayMs, 40u);
    EXPECT_EQ(adapter.lcmpPassword, "Tq2zIqd6SxNc7iTrtO6");
    ASSERT_TRUE(adapter.ipv4.has_value());
    EXPECT_EQ((*adapter.ipv4)[3], 5);
}

TEST(PlcsimScenario, ShippedScenariosLoad)
{
    // PLCSIM_SCENARIO_DIR is supplied at build time and points at the shipped scenario folder.
    const std::string directory = PLCSIM_SCENARIO_DIR;
    DIR* folder = opendir(directory.c_str());
    ASSERT_NE(folder, nullptr);
    int loaded = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // The size check comes first so that substr never gets a start position past the end of a
        // short name such as "." or "..".
        if (name.size() < 5 || name.substr(name.size() - 5) != ".json")
            continue;
        EXPECT_NO_THROW(plcsim::loadScenarioFile(directory + "/" + name)) << name;
        ++loaded;
    }
    closedir(folder);
    // At least four files must have loaded; the large-64 file must also hold 64 adapters in its
    // first segment.
    EXPECT_GE(loaded, 4);
    EXPECT_EQ(plcsim::loadScenarioFile(directory + "/large-64.json").segments[0].adapters.size(), 64u);
}

TEST(PlcsimScenario, MissingFileIsNamed)
{
    try {
        plcsim::loadScenarioFile("/nonexistent/scenario.json");
        FAIL();
    } catch (const ScenarioError& error) {
        // An exact match: the path must be given first, then the fixed text.
        EXPECT_STREQ(error.what(), "/nonexistent/scenario.json: cannot be read");
    }
}

} // namespace
