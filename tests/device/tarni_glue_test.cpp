// The deviceapi handlers over a scripted bus: body parsing, answer forms and availability checks.

#include "device/protoglue/device_protoglue.h"
#include "device/tarni/tarni_layer.h"
#include "running_glue.h"
#include "support/failure_reason.h"
#include "tarni_fake_ubus.h"

#include "notches.pb.h"
#include "setwifiparameters.pb.h"

#include <gtest/gtest.h>

namespace {

class GlueTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so log captures from before the layer exists. bus
    // keeps a plain pointer to the fake, while the tarniLayer made in the lambda owns it through
    // the unique_ptr.
    GlueTest()
        : bus(new FakeUbus), running([this](EventLoop& loop) {
              return std::make_unique<tarniLayer>(loop, std::unique_ptr<ubusAsyncInterface>(bus));
          })
    {}

    int route(const std::string& path, const std::string& body, std::string& response)
    {
        return routeAndWait(running.glue, path, body, response);
    }

    CapturedLog log;
    FakeUbus* bus;
    RunningGlue running;
};

TEST_F(GlueTest, UndecodableBodyIsUnknownErrorAndReachesNoService)
{
    // Only the object is registered, with no answers queued, so any call made after body parsing
    // would show up in bus->calls.
    bus->objects.insert("network.powerline");
    std::string response;
    for (const char* endpoint : {"NotchesSet", "LedSettingsSet", "SetWifiParameters"}) {
        // The body must fail to decode for all three message types. The handler still answers 200
        // and puts the failure into result and reason.
        ASSERT_EQ(route(std::string("/deviceapi/v0/") + endpoint + "/json", "\xff\xff", response), 200);
        EXPECT_EQ(withoutReason(response), "{\"result\":\"UNKNOWN_ERROR\"}\n") << endpoint;
        EXPECT_EQ(reasonOf(response), "request body is not a valid device.api." + std::string(endpoint) +
                                          " message: no valid field tag at byte 0");
    }
    EXPECT_TRUE(bus->calls.empty());
    EXPECT_TRUE(log.contains("notchesSet: event=\"Protobuf parsing\""));
    EXPECT_TRUE(log.contains("ledSettingsSet: event=\"Protobuf parsing\""));
    EXPECT_TRUE(log.contains("setWifiParameters: event=\"Protobuf parsing\""));
}

TEST_F(GlueTest, UnknownErrorIsTwoByteVarintInBinary)
{
    bus->objects.insert("network.powerline");
    std::string response;
    // Without the /json suffix the same failure comes back as the binary message, compared byte
    // for byte.
    ASSERT_EQ(route("/deviceapi/v0/NotchesSet", "\xff", response), 200);
    EXPECT_EQ(response, std::string("\x08\xff\x01", 3));
}

TEST_F(GlueTest, EmptyWifiBodyIsAnInvalidSsid)
{
    std::string response;
    // An empty body decodes as a message with every field at its default, so the empty ssid fails
    // the 1-to-32-character check instead of the body parse.
    ASSERT_EQ(route("/deviceapi/v0/SetWifiParameters/json", "", response), 200);
    EXPECT_EQ(response,
              "{\"result\":\"INVALID_SSID\",\"reason\":\"field ssid: not 1 to 32 printable ASCII characters\"}\n");
}

TEST_F(GlueTest, DefaultValuesArePrintedInJson)
{
    bus->answer("fwuagent", "get_deployment", R"({"success":true,"chunks":[{"type":"os","version":""}]})");
    bus->answer("system.management.factorydefault", "start", "");
    std::string response;
    // An empty newFirmwareVersion is still printed rather than left out.
    ASSERT_EQ(route("/deviceapi/v0/UpdateFirmwareCheck/json", "", response), 200);
    EXPECT_EQ(response, "{\"result\":\"UPDATE_AVAILABLE\",\"newFirmwareVersion\":\"\"}\n");
    ASSERT_EQ(route("/deviceapi/v0/FactoryResetStart/json", "", response), 200);
    EXPECT_EQ(response, "{\"result\":\"SUCCESS\"}\n");
    // answer() registered only fwuagent and the factorydefault object, so network.powerline is
    // missing and the profile endpoint answers 404 with an empty body.
    ASSERT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileGet/json", "", response), 404);
    EXPECT_EQ(response, "");
}

TEST_F(GlueTest, ProfileEndpointsAskTheServiceOnceForSupport)
{
    bus->answer("network.powerline", "get_compat_mode", R"({"current_mode":"default","available_modes":["a","b"]})");
    std::string response;
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileGet/json", "", response), 200);
    EXPECT_EQ(response, "{\"selectedProfile\":\"default\",\"supportedProfiles\":[\"a\",\"b\"]}\n");
    // One get_compat_mode for the support check plus one per profile read, so support is not asked
    // again on later requests.
    EXPECT_EQ(bus->calls.size(), 1u + 3u);
}

TEST_F(GlueTest, NotchEndpointsNeedThePowerlineObject)
{
    std::string response;
    // Before network.powerline is known, both notch endpoints answer 404; answer() below then
    // registers it.
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet", "", response), 404);
    EXPECT_EQ(route("/deviceapi/v0/NotchesSet", "", response), 404);
    bus->answer("network.powerline", "get_user_notches", R"({"notches":"5-6"})");
    ASSERT_EQ(route("/deviceapi/v0/NotchesGet/json", "", response), 200);
    EXPECT_EQ(response, "{\"notchList\":[{\"startFreqKhz\":5,\"endFreqKhz\":6}]}\n");
}

} // namespace
