/*
 * Tests SyncLayer::configureWifi against a FakeUbus that records each call it gets and replays
 * answers queued for an object and method. Each test queues the uci get answer listing wireless
 * sections, and where writes are expected also the set and commit answers. It then checks the
 * result code, the order of recorded calls with their JSON parameters and timeouts, and the
 * captured log text. The cases fix the rules: SSIDs of 1 to 32 and keys of 8 to 63 printable ASCII
 * bytes, with the SSID checked first. No write happens when any section already holds the pair;
 * otherwise a first non-guest section and at most one more matching section on another radio are
 * set, then committed once.
 */
#include "device/tarni/tarni_layer.h"
#include "tarni_fake_ubus.h"

#include <gtest/gtest.h>

#include <algorithm>

using device::api::SetWifiParameters;
using device::api::SetWifiParametersResponse;

namespace {

// Expected parameters of the lookup: wifi-iface sections of the wireless config whose mode is ap.
// The trailing newline is part of the compared text.
const char* const accessPointQuery = "{\"config\":\"wireless\",\"match\":{\"mode\":\"ap\"},\"type\":\"wifi-iface\"}\n";

SetWifiParameters credentials(const std::string& ssid, const std::string& key)
{
    SetWifiParameters request;
    request.set_ssid(ssid);
    request.set_key(key);
    return request;
}

// Expected parameters of one set call, with keys in the fixed order key then ssid. Values are
// pasted in without escaping, so the tests pass only plain letters and digits.
std::string setParameters(const std::string& section, const std::string& ssid, const std::string& key)
{
    return "{\"config\":\"wireless\",\"section\":\"" + section + "\",\"values\":{\"key\":\"" + key + "\",\"ssid\":\"" +
           ssid + "\"}}\n";
}

class WifiTest : public ::testing::Test {
protected:
    // layer owns the FakeUbus and bus keeps a raw pointer to it, valid while layer lives. Members
    // are built in declaration order, so bus is set before layer takes ownership.
    WifiTest() : bus(new FakeUbus), layer(std::unique_ptr<ubusAsyncInterface>(bus)) {}

    // Wraps a sections object in the values member that a uci get answer carries.
    void wirelessSections(const std::string& values) { bus->answer("uci", "get", "{\"values\":" + values + "}"); }
    void acceptWrites()
    {
        bus->answer("uci", "set", "");
        bus->answer("uci", "commit", "");
    }

    // Declared before layer, so it is constructed before the layer and destroyed after it.
    CapturedLog quiet;
    FakeUbus* bus;
    SyncLayer layer;
};

struct CredentialCase {
    std::string ssid;
    std::string key;
    SetWifiParametersResponse::Result expected;
};

TEST_F(WifiTest, ValidationTable)
{
    // Limits traced case by case: 33 characters fail and 32 pass; keys of 7 and 64 fail while 8
    // and 63 pass. Non-ASCII bytes and an embedded NUL fail, while backslash, quotes and braces
    // pass. UNKNOWN_ERROR marks a pair that passed validation, because no uci get answer is
    // queued.
    const std::vector<CredentialCase> cases = {
        {std::string(33, 's'), "password1", SetWifiParametersResponse::INVALID_SSID},
        {"", "password1", SetWifiParametersResponse::INVALID_SSID},
        {"home", "1234567", SetWifiParametersResponse::INVALID_KEY},
        {"home", std::string(64, 'k'), SetWifiParametersResponse::INVALID_KEY},
        {"caf\xc3\xa9", "password1", SetWifiParametersResponse::INVALID_SSID},
        {"home", "pass\xc3\xa9word", SetWifiParametersResponse::INVALID_KEY},
        {std::string("ho\0me", 5), "password1", SetWifiParametersResponse::INVALID_SSID},
        {"bad ssid\n", "1234567", SetWifiParametersResponse::INVALID_SSID}, // the SSID is checked first
        {"back\\slash", "password1", SetWifiParametersResponse::UNKNOWN_ERROR},
        {std::string(32, 's'), std::string(63, 'k'), SetWifiParametersResponse::UNKNOWN_ERROR},
        {"s", "12345678", SetWifiParametersResponse::UNKNOWN_ERROR},
        {"home", "\\ \"}{~`'", SetWifiParametersResponse::UNKNOWN_ERROR},
    };
    // Valid credentials get as far as the bus, which answers nothing here.
    for (const CredentialCase& test : cases)
        EXPECT_EQ(layer.configureWifi(credentials(test.ssid, test.key)), test.expected) << test.ssid;
}

TEST_F(WifiTest, EveryPrintableAsciiCharacterAndNoOtherByteIsAccepted)
{
    // Each byte value is tried as a one-byte SSID and as the eighth key byte. The key is then
    // exactly the minimum length, so only that byte decides the result; 0x20 to 0x7e count as
    // printable.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string character(1, static_cast<char>(byte));
        const bool printable = byte >= 0x20 && byte <= 0x7e;
        const auto expectedSsid =
            printable ? SetWifiParametersResponse::UNKNOWN_ERROR : SetWifiParametersResponse::INVALID_SSID;
        const auto expectedKey =
            printable ? SetWifiParametersResponse::UNKNOWN_ERROR : SetWifiParametersResponse::INVALID_KEY;
        EXPECT_EQ(layer.configureWifi(credentials(character, "password1")), expectedSsid) << byte;
        EXPECT_EQ(layer.configureWifi(credentials("home", "passwor" + character)), expectedKey) << byte;
    }
}

TEST_F(WifiTest, InvalidKeyIsLoggedMasked)
{
    CapturedLog log;
    // Seven characters is one short of the minimum. Validation fails before any lookup, so no bus
    // call is recorded.
    EXPECT_EQ(layer.configureWifi(credentials("home", "secret7")), SetWifiParametersResponse::INVALID_KEY);
    EXPECT_TRUE(log.contains("event=\"Regex key\" key=***"));
    EXPECT_FALSE(log.contains("secret7"));
    EXPECT_TRUE(bus->calls.empty());
}

TEST_F(WifiTest, InvalidSsidIsLoggedOnOneLine)
{
    CapturedLog log;
    EXPECT_EQ(layer.configureWifi(credentials("evil\nERROR forged", "password1")),
              SetWifiParametersResponse::INVALID_SSID);
    // The newline appears escaped as backslash-n, so the logged SSID stays on one line and cannot
    // start a forged entry.
    EXPECT_TRUE(log.contains("ssid=\"evil\\nERROR forged\"\n"));
}

TEST_F(WifiTest, MegabyteSsidGivesOneShortLine)
{
    CapturedLog log;
    // A one-million-byte SSID gives a single log line under 1200 characters that ends with the
    // original byte count.
    EXPECT_EQ(layer.configureWifi(credentials(std::string(1000000, 'x'), "password1")),
              SetWifiParametersResponse::INVALID_SSID);
    const std::string lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_LT(lines.size(), 1200u);
    EXPECT_TRUE(log.contains("...[1000000 bytes]\"\n"));
}

TEST_F(WifiTest, ExistingCredentialsOfAnySectionIncludingGuestWriteNothing)
{
    // The requested pair equals the guest section's. A match in any section, guest ones included,
    // returns SUCCESS after only the lookup, which uses a 2000 ms timeout.
    wirelessSections(R"({"guest":{"nvk_guest":"1","ssid":"home","key":"password1","device":"radio0"},
                         "main":{"ssid":"other","key":"otherkey1","device":"radio0"}})");
    CapturedLog log;
    EXPECT_EQ(layer.configureWifi(credentials("home", "password1")), SetWifiParametersResponse::SUCCESS);
    EXPECT_EQ(bus->methodsCalled(), std::vector<std::string>{"uci get"});
    EXPECT_EQ(bus->calls[0].parameters, accessPointQuery);
    EXPECT_EQ(bus->calls[0].timeoutMs, 2000);
    EXPECT_TRUE(log.contains("event=\"WiFi config already exists\" ssid=home key=***"));
    EXPECT_FALSE(log.contains("password1"));
}

TEST_F(WifiTest, PairOnTwoRadiosIsSetTwiceThenCommittedOnce)
{
    // The sections are listed out of name order, yet a_first is set before b_second. c_third also
    // holds the old pair on a third radio but is left unchanged, because at most two sections are
    // set.
    wirelessSections(R"({"b_second":{"ssid":"old","key":"oldkey12","device":"radio1"},
                         "a_first":{"ssid":"old","key":"oldkey12","device":"radio0"},
                         "c_third":{"ssid":"old","key":"oldkey12","device":"radio2"}})");
    acceptWrites();
    EXPECT_EQ(layer.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::SUCCESS);
    ASSERT_EQ(bus->methodsCalled(), (std::vector<std::string>{"uci get", "uci set", "uci set", "uci commit"}));
    EXPECT_EQ(bus->calls[1].parameters, setParameters("a_first", "new", "newkey123"));
    EXPECT_EQ(bus->calls[2].parameters, setParameters("b_second", "new", "newkey123"));
    // One commit of the whole wireless config follows both sets.
    EXPECT_EQ(bus->calls[3].parameters, "{\"config\":\"wireless\"}\n");
    for (const RecordedUbusCall& recorded : bus->calls)
        EXPECT_EQ(recorded.timeoutMs, 2000);
}

TEST_F(WifiTest, GuestSectionsAreSkippedAndSecondSectionNeedsSameCredentialsOnOtherRadio)
{
    // a_guest is skipped because nvk_guest is "1", while b_main with "0" is taken. c_same_radio
    // shares b_main's radio and d_other_key holds another key, so neither becomes the second
    // section and only b_main is set.
    wirelessSections(R"({"a_guest":{"nvk_guest":"1","ssid":"g","key":"guestkey1","device":"radio0"},
                         "b_main":{"nvk_guest":"0","ssid":"old","key":"oldkey12","device":"radio0"},
                         "c_same_radio":{"ssid":"old","key":"oldkey12","device":"radio0"},
                         "d_other_key":{"ssid":"old","key":"different","device":"radio1"}})");
    acceptWrites();
    EXPECT_EQ(layer.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::SUCCESS);
    ASSERT_EQ(bus->methodsCalled(), (std::vector<std::string>{"uci get", "uci set", "uci commit"}));
    EXPECT_EQ(bus->calls[1].parameters, setParameters("b_main", "new", "newkey123"));
}

TEST_F(WifiTest, OnlyGuestSectionsIsABrokenConfiguration)
{
    // With guest sections only, no first section exists, so the call fails after the lookup and
    // before any write.
    wirelessSections(R"({"guest":{"nvk_guest":"1","ssid":"g","key":"guestkey1"}})");
    CapturedLog log;
    EXPECT_EQ(layer.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::UNKNOWN_ERROR);
    EXPECT_TRUE(log.contains("searchFirstNonGuestWifiConfigurationPair: event=\"Broken tarni wifi config\""));
    EXPECT_EQ(bus->methodsCalled(), std::vector<std::string>{"uci get"});
}

TEST_F(WifiTest, FailedCallsStopBeforeCommit)
{
    const std::string pair = R"({"a":{"ssid":"o","key":"oldkey12","device":"r0"},
                                 "b":{"ssid":"o","key":"oldkey12","device":"r1"}})";
    struct FailureCase {
        std::vector<int> setStatuses; // as the bus sends them
        int commitStatus;
        std::vector<std::string> expectedCalls;
    };
    // Statuses are wire codes converted by statusFromWire. A failed first set stops before the
    // second set, a failed second set stops before the commit, and a failed commit still comes
    // after both sets.
    const std::vector<FailureCase> cases = {
        {{7}, 0, {"uci get", "uci set"}},
        {{0, 4}, 0, {"uci get", "uci set", "uci set"}},
        {{0, 0}, 9, {"uci get", "uci set", "uci set", "uci commit"}},
    };
    for (const FailureCase& test : cases) {
        // A new fake and layer for each case keep queued answers and recorded calls from carrying
        // over; the fixture's own bus is not used here.
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("uci", "get", "{\"values\":" + pair + "}");
        for (const int status : test.setStatuses)
            fake->answer("uci", "set", "", ubuswire::statusFromWire(status));
        fake->answer("uci", "commit", "", ubuswire::statusFromWire(test.commitStatus));
        EXPECT_EQ(fresh.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::UNKNOWN_ERROR);
        EXPECT_EQ(fake->methodsCalled(), test.expectedCalls);
    }
}

TEST_F(WifiTest, UnusableAnswersGiveUnknownError)
{
    // Answers that give no object of section objects: text that is not JSON, an array, values as
    // an array or a string, a section that is a string, empty values, and no values member at all.
    const std::vector<std::string> answers = {
        "not json",
        "[1,2]",
        R"({"values":[{"ssid":"o"}]})",
        R"({"values":"none"})",
        R"({"values":{"a":"string section"}})",
        R"({"values":{}})",
        "{}",
    };
    for (const std::string& text : answers) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("uci", "get", text);
        EXPECT_EQ(fresh.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::UNKNOWN_ERROR)
            << text;
        EXPECT_EQ(fake->methodsCalled(), std::vector<std::string>{"uci get"}) << text;
    }
}

TEST_F(WifiTest, FailedLookupGivesUnknownError)
{
    // A lookup that fails on the bus gives the same UNKNOWN_ERROR as an unusable answer.
    bus->fail("uci", "get", ubuswire::Status::notFound);
    EXPECT_EQ(layer.configureWifi(credentials("new", "newkey123")), SetWifiParametersResponse::UNKNOWN_ERROR);
}

} // namespace
