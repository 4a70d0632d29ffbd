/*
 * Drives SyncLayer over a FakeUbus to check each platform operation: the result it reports, the
 * exact sequence of bus methods, their compact parameter text and, in several tests, the 2000 ms
 * timeout. The fake repeats the last queued answer of a method, and the layer caches the
 * interference-mitigation support decision. For those reasons most table tests build a fresh fake
 * and layer per case, while the fixture's own pair serves single-scenario tests.
 */
#include "device/tarni/tarni_layer.h"
#include "tarni_fake_ubus.h"

#include <gtest/gtest.h>

using namespace device::api;

namespace {

class LayerTest : public ::testing::Test {
protected:
    // bus must be declared before layer so it already holds the fake when layer takes ownership of
    // it. After that, bus is a non-owning pointer used to script answers and read calls.
    LayerTest() : bus(new FakeUbus), layer(std::unique_ptr<ubusAsyncInterface>(bus), quickPolling()) {}

    static tarniLayer::FirmwarePolling quickPolling()
    {
        // Only the interval is changed, to zero, so tests that run through every polling round do
        // not wait between rounds.
        tarniLayer::FirmwarePolling polling;
        polling.interval = std::chrono::milliseconds(0);
        return polling;
    }
    void expectEveryCallWaits2000Ms() const
    {
        for (const RecordedUbusCall& recorded : bus->calls)
            EXPECT_EQ(recorded.timeoutMs, 2000) << recorded.method;
    }

    CapturedLog quiet;
    FakeUbus* bus;
    SyncLayer layer;
};

const char* const noDeployment = R"({"success":false})";
// The bootloader chunk comes first, so the expected version 5.2.0 shows the layer picks the os
// chunk rather than the first one.
const char* const osDeployment = R"({"success":true,"chunks":[{"type":"bootloader","version":"1"},
                                                               {"type":"os","version":"5.2.0"}]})";

TEST_F(LayerTest, DeploymentAlreadyKnownIsReportedWithoutPolling)
{
    bus->answer("fwuagent", "get_deployment", osDeployment);
    const UpdateFirmwareCheck check = layer.checkFirmwareUpdate();
    EXPECT_EQ(check.result(), UpdateFirmwareCheck::UPDATE_AVAILABLE);
    EXPECT_EQ(check.new_firmware_version(), "5.2.0");
    EXPECT_EQ(bus->methodsCalled(), std::vector<std::string>{"fwuagent get_deployment"});
    // compactJson ends its text with a newline, so an empty parameter object is recorded as {}
    // followed by a newline.
    EXPECT_EQ(bus->calls[0].parameters, "{}\n");
    expectEveryCallWaits2000Ms();
}

TEST_F(LayerTest, DeploymentAppearingAfterForcedPollIsReported)
{
    // Queued answers are consumed in order: no deployment, then success with no os chunk, then the
    // os deployment, which repeats for any later call.
    bus->answer("fwuagent", "get_deployment", noDeployment);
    bus->answer("fwuagent", "get_deployment", R"({"success":true,"chunks":[]})");
    bus->answer("fwuagent", "get_deployment", osDeployment);
    bus->answer("fwuagent", "force_poll", "{}");
    const UpdateFirmwareCheck check = layer.checkFirmwareUpdate();
    EXPECT_EQ(check.result(), UpdateFirmwareCheck::UPDATE_AVAILABLE);
    EXPECT_EQ(check.new_firmware_version(), "5.2.0");
    // The first miss triggers one force_poll. The empty chunk list still counts as no version, so
    // the third get_deployment is the one that reports 5.2.0.
    EXPECT_EQ(bus->methodsCalled(), (std::vector<std::string>{"fwuagent get_deployment", "fwuagent force_poll",
                                                              "fwuagent get_deployment", "fwuagent get_deployment"}));
    expectEveryCallWaits2000Ms();
}

TEST_F(LayerTest, NoDeploymentAfterTwentyRoundsIsNotAvailable)
{
    bus->answer("fwuagent", "get_deployment", noDeployment);
    bus->answer("fwuagent", "force_poll", "");
    const UpdateFirmwareCheck check = layer.checkFirmwareUpdate();
    EXPECT_EQ(check.result(), UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE);
    EXPECT_EQ(check.new_firmware_version(), "");
    // noDeployment repeats for every call: one initial get_deployment, one force_poll and twenty
    // polling rounds, 22 calls in all.
    EXPECT_EQ(bus->calls.size(), 1u + 1u + 20u);
}

TEST_F(LayerTest, FailedForcedPollIsUnknownError)
{
    bus->fail("fwuagent", "get_deployment");
    bus->fail("fwuagent", "force_poll");
    // A failed first get_deployment still leads to force_poll. force_poll failing then ends the
    // check with UNKNOWN_ERROR before any polling round, leaving exactly two calls.
    EXPECT_EQ(layer.checkFirmwareUpdate().result(), UpdateFirmwareCheck::UNKNOWN_ERROR);
    EXPECT_EQ(bus->calls.size(), 2u);
}

TEST_F(LayerTest, DeploymentAnswersOfWrongShapeYieldNoVersion)
{
    // Every shape here, from a string or array success to a version object and text that is not
    // JSON, must read as no deployment. With force_poll succeeding, the check ends as
    // UPDATE_NOT_AVAILABLE rather than UNKNOWN_ERROR.
    const std::vector<std::string> answers = {
        R"({"success":"true","chunks":[{"type":"os","version":"1"}]})",
        R"({"success":[true],"chunks":[{"type":"os","version":"1"}]})",
        R"({"success":true,"chunks":{"a":{"type":"os","version":"1"}}})",
        R"({"success":true,"chunks":["os"]})",
        R"({"success":true,"chunks":[{"type":"os","version":{"major":1}}]})",
        R"({"success":true})",
        R"([true])",
        "garbage",
    };
    for (const std::string& text : answers) {
        // A fresh fake per case is needed because answer() appends to the method's queue, so a
        // reused fake would serve the earlier case's answer first; fresh owns the fake.
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake), quickPolling()};
        fake->answer("fwuagent", "get_deployment", text);
        fake->answer("fwuagent", "force_poll", "");
        EXPECT_EQ(fresh.checkFirmwareUpdate().result(), UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE) << text;
    }
}

TEST_F(LayerTest, StartFirmwareUpdateTable)
{
    struct Case {
        int status; // as the bus sends it
        std::string answer;
        UpdateFirmwareStart::Result expected;
    };
    // Only a boolean true success starts the update. false or a missing success is
    // UPDATE_NOT_AVAILABLE, while a success of another type, text that is not JSON or a non-zero
    // bus status is UNKNOWN_ERROR.
    const std::vector<Case> cases = {
        {0, R"({"success":true})", UpdateFirmwareStart::UPDATE_STARTED},
        {0, R"({"success":false})", UpdateFirmwareStart::UPDATE_NOT_AVAILABLE},
        {0, "{}", UpdateFirmwareStart::UPDATE_NOT_AVAILABLE},
        {0, R"({"success":"yes"})", UpdateFirmwareStart::UNKNOWN_ERROR},
        {0, R"({"success":{}})", UpdateFirmwareStart::UNKNOWN_ERROR},
        {0, "<html>", UpdateFirmwareStart::UNKNOWN_ERROR},
        {7, "", UpdateFirmwareStart::UNKNOWN_ERROR},
    };
    for (const Case& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("fwuagent", "accept_deployment", test.answer, ubuswire::statusFromWire(test.status));
        EXPECT_EQ(fresh.startFirmwareUpdate().result(), test.expected) << test.answer;
        EXPECT_EQ(fake->calls.at(0).parameters, "{}\n");
    }
}

TEST_F(LayerTest, FactoryReset)
{
    // The empty answer with ok status serves the first call; the timeout, queued last, then
    // repeats for the second call.
    bus->answer("system.management.factorydefault", "start", "");
    bus->fail("system.management.factorydefault", "start", ubuswire::Status::timeout);
    EXPECT_EQ(layer.startFactoryReset().result(), FactoryResetStart::SUCCESS);
    EXPECT_EQ(bus->calls.at(0).parameters, "{}\n");
    EXPECT_EQ(layer.startFactoryReset().result(), FactoryResetStart::UNKNOWN_ERROR);
    expectEveryCallWaits2000Ms();
}

TEST_F(LayerTest, LedStateTable)
{
    struct Case {
        int status; // as the bus sends it
        std::string answer;
        LedSettingsGet::Ledstate expected;
    };
    // Per these cases, LED_OFF is reported only when every section, including no sections at all,
    // holds a scalar disabled other than "0" or 0, such as 1 or "yes". A missing or array
    // disabled, a non-object section, unreadable values, text that is not JSON and a bus failure
    // all give LED_ON.
    const std::vector<Case> cases = {
        {0, R"({"values":{"a":{"disabled":"1"},"b":{"disabled":"0"}}})", LedSettingsGet::LED_ON},
        {0, R"({"values":{"a":{"disabled":"1"},"b":{"name":"wifi"}}})", LedSettingsGet::LED_ON},
        {0, R"({"values":{"a":{"disabled":"1"},"b":{"disabled":1}}})", LedSettingsGet::LED_OFF},
        {0, R"({"values":{"a":{"disabled":0}}})", LedSettingsGet::LED_ON},
        {0, R"({"values":{"a":{"disabled":"yes"}}})", LedSettingsGet::LED_OFF},
        {0, R"({"values":{}})", LedSettingsGet::LED_OFF},
        {0, R"({"values":{"a":{"disabled":["1"]}}})", LedSettingsGet::LED_ON},
        {0, R"({"values":{"a":{"disabled":"1"},"b":[]}})", LedSettingsGet::LED_ON},
        {0, R"({"values":"led"})", LedSettingsGet::LED_ON},
        {0, "]", LedSettingsGet::LED_ON},
        {4, "", LedSettingsGet::LED_ON},
    };
    for (const Case& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("uci", "get", test.answer, ubuswire::statusFromWire(test.status));
        EXPECT_EQ(fresh.getLedSettings().state(), test.expected) << test.answer;
        EXPECT_EQ(fake->calls.at(0).parameters, "{\"config\":\"system\",\"type\":\"led\"}\n");
    }
}

TEST_F(LayerTest, SetLedWritesEverySectionInKeyOrderThenCommits)
{
    // The sections arrive as power, lan, wifi, and lan has no disabled value at all, yet all three
    // are set.
    bus->answer("uci", "get", R"({"values":{"power":{"disabled":"0"},"lan":{},"wifi":{"disabled":"0"}}})");
    bus->answer("uci", "set", "");
    bus->answer("uci", "commit", "");
    LedSettingsSet request;
    request.set_state(LedSettingsSet::LED_OFF);
    EXPECT_EQ(layer.setLedSettings(request).result(), LedSettingsSetResponse::SUCCESS);
    ASSERT_EQ(bus->calls.size(), 5u);
    // The sets go out in key order lan, power, wifi, each writing disabled as the number 1 for
    // LED_OFF.
    EXPECT_EQ(bus->calls[1].parameters, "{\"config\":\"system\",\"section\":\"lan\",\"values\":{\"disabled\":1}}\n");
    EXPECT_EQ(bus->calls[2].parameters, "{\"config\":\"system\",\"section\":\"power\",\"values\":{\"disabled\":1}}\n");
    EXPECT_EQ(bus->calls[3].parameters, "{\"config\":\"system\",\"section\":\"wifi\",\"values\":{\"disabled\":1}}\n");
    EXPECT_EQ(bus->calls[4].method, "commit");
    EXPECT_EQ(bus->calls[4].parameters, "{\"config\":\"system\"}\n");
    expectEveryCallWaits2000Ms();

    // Clearing only the records keeps the queued answers, whose last entries repeat for the second
    // round.
    bus->calls.clear();
    request.set_state(LedSettingsSet::LED_ON);
    EXPECT_EQ(layer.setLedSettings(request).result(), LedSettingsSetResponse::SUCCESS);
    EXPECT_EQ(bus->calls[1].parameters, "{\"config\":\"system\",\"section\":\"lan\",\"values\":{\"disabled\":0}}\n");
}

TEST_F(LayerTest, SetLedFailures)
{
    struct Case {
        std::string answer;
        int setStatus; // as the bus sends it
        int commitStatus;
        std::vector<std::string> expectedCalls;
    };
    // A values field that is not JSON or not an object stops after the get. A failing set stops
    // before the second section's set and before commit, and a failing commit comes after all
    // sets.
    const std::vector<Case> cases = {
        {"nonsense", 0, 0, {"uci get"}},
        {R"({"values":[]})", 0, 0, {"uci get"}},
        {R"({"values":{"a":{},"b":{}}})", 7, 0, {"uci get", "uci set"}},
        {R"({"values":{"a":{}}})", 0, 5, {"uci get", "uci set", "uci commit"}},
    };
    for (const Case& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("uci", "get", test.answer);
        fake->answer("uci", "set", "", ubuswire::statusFromWire(test.setStatus));
        fake->answer("uci", "commit", "", ubuswire::statusFromWire(test.commitStatus));
        EXPECT_EQ(fresh.setLedSettings(LedSettingsSet()).result(), LedSettingsSetResponse::UNKNOWN_ERROR);
        EXPECT_EQ(fake->methodsCalled(), test.expectedCalls) << test.answer;
    }
}

TEST_F(LayerTest, InterferenceMitigationSupportTable)
{
    struct Case {
        bool objectPresent;
        int status; // as the bus sends it
        std::string answer;
        bool expected;
    };
    // Per these cases, support needs a readable string current_mode and, when present, an array
    // available_modes. It is true when current_mode is not default or some available mode other
    // than default is listed. A bus failure or an object with no queued answer gives false.
    const std::vector<Case> cases = {
        {true, 0, R"({"current_mode":"default","available_modes":["default","hpav"]})", true},
        {true, 0, R"({"current_mode":"default","available_modes":["hpav"]})", true},
        {true, 0, R"({"current_mode":"default","available_modes":["default"]})", false},
        {true, 0, R"({"current_mode":"default","available_modes":[]})", false},
        {true, 0, R"({"current_mode":"default"})", false},
        {true, 0, R"({"current_mode":"hpav","available_modes":[]})", true},
        {true, 0, R"({"current_mode":"hpav","available_modes":"hpav"})", false},
        {true, 0, R"({"current_mode":["hpav"]})", false},
        {true, 0, "{", false},
        {true, 3, "", false},
        {false, 0, "", false},
    };
    for (const Case& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        // Without an answer the fake reports methodNotFound for the call and false from exists,
        // since objects stays empty.
        if (test.objectPresent)
            fake->answer("network.powerline", "get_compat_mode", test.answer, ubuswire::statusFromWire(test.status));
        EXPECT_EQ(fresh.isInterferenceMitigationSupported(), test.expected) << test.answer;
        const size_t callsAfterFirstCheck = fake->calls.size();
        EXPECT_EQ(fresh.isInterferenceMitigationSupported(), test.expected);
        // The second check must not touch the bus, so the first decision is kept whichever way it
        // went.
        EXPECT_EQ(fake->calls.size(), callsAfterFirstCheck) << "the decision is cached";
    }
}

TEST_F(LayerTest, FailureAtFirstSupportCheckIsRemembered)
{
    bus->fail("network.powerline", "get_compat_mode");
    EXPECT_FALSE(layer.isInterferenceMitigationSupported());
    bus->answer("network.powerline", "get_compat_mode", R"({"current_mode":"hpav","available_modes":[]})");
    EXPECT_FALSE(layer.isInterferenceMitigationSupported());
}

TEST_F(LayerTest, ProfileGet)
{
    bus->answer("network.powerline", "get_compat_mode",
                R"({"available_modes":["default","hpav","ghn"],"current_mode":"hpav"})");
    const InterferenceMitigationProfileGet profile = layer.getInterferenceMitigationProfile();
    EXPECT_EQ(profile.selected_profile(), "hpav");
    EXPECT_EQ(std::vector<std::string>(profile.supported_profiles().begin(), profile.supported_profiles().end()),
              (std::vector<std::string>{"default", "hpav", "ghn"}));
    EXPECT_EQ(bus->calls.at(0).parameters, "{}\n");

    // Text that is not JSON, a nested array among the modes and a top-level array each leave the
    // whole message empty, not even the selected profile filled in.
    for (const char* text : {"x", R"({"current_mode":"a","available_modes":[["b"]]})", "[]"}) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("network.powerline", "get_compat_mode", text);
        EXPECT_EQ(fresh.getInterferenceMitigationProfile().ByteSizeLong(), 0u) << text;
    }
}

TEST_F(LayerTest, ProfileSetTable)
{
    const char* const modes = R"({"current_mode":"default","available_modes":["default","HPAV"]})";
    struct Case {
        std::string compatAnswer;
        std::string profile;
        std::string setAnswer;
        InterferenceMitigationProfileSetResponse::Result expected;
        bool setCalled;
    };
    // The profile must match an available mode exactly, case included: hpav against HPAV is
    // BAD_PROFILE without calling set_compat_mode. Only an object answer whose result is ok counts
    // as SUCCESS. An unreadable compat answer or a non-array available_modes ends in UNKNOWN_ERROR
    // before set is called.
    const std::vector<Case> cases = {
        {modes, "HPAV", R"({"result":"ok"})", InterferenceMitigationProfileSetResponse::SUCCESS, true},
        {modes, "hpav", R"({"result":"ok"})", InterferenceMitigationProfileSetResponse::BAD_PROFILE, false},
        {modes, "HPAV", R"({"result":"failed"})", InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR, true},
        {modes, "HPAV", R"(["ok"])", InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR, true},
        {modes, "HPAV", "ok", InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR, true},
        {"{", "HPAV", "", InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR, false},
        {R"({"available_modes":{"x":"HPAV"}})", "HPAV", "", InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR,
         false},
    };
    for (const Case& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("network.powerline", "get_compat_mode", test.compatAnswer);
        fake->answer("network.powerline", "set_compat_mode", test.setAnswer);
        InterferenceMitigationProfileSet request;
        request.set_selected_profile(test.profile);
        EXPECT_EQ(fresh.setInterferenceMitigationProfile(request).result(), test.expected) << test.profile;
        // Two calls means get_compat_mode was followed by set_compat_mode; one means the layer
        // stopped after the check.
        const bool setCalled = fake->calls.size() == 2;
        EXPECT_EQ(setCalled, test.setCalled);
        if (setCalled) {
            EXPECT_EQ(fake->calls[1].parameters, "{\"mode\":\"" + test.profile + "\"}\n");
        }
    }
}

TEST_F(LayerTest, AvailabilityChecksTheObjectOnly)
{
    bus->objects.insert("network.powerline");
    CapturedLog log;
    // Only the object is checked, so a method the fake was never told about still counts as
    // available.
    EXPECT_TRUE(layer.is_ubus_call_available("network.powerline", "no_such_method"));
    EXPECT_FALSE(layer.is_ubus_call_available("network.other", "get"));
    EXPECT_TRUE(
        log.contains("is_ubus_call_available: event=is_ubus_call_available path=network.powerline "
                     "method=no_such_method exists=yes"));
    EXPECT_TRUE(log.contains("exists=no"));
}

} // namespace
