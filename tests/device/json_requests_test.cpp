// JSON request bodies on the /json paths of deviceEndpoint, against the stand-in bus and device services: every
// endpoint that reads a request, with a good body, a Content-Type without a body, and bodies that must be refused
// exactly like an undecodable binary body (nothing stored, one "Protobuf parsing" line).

#include "common/protoglue/common_protoglue.h"
#include "device/protoglue/device_protoglue.h"
#include "support/failure_reason.h"
#include "support/json_body_cases.h"
#include "running_glue.h"
#include "tarni_fake_ubus.h"
#include "tarni_services_fixture.h"

#include "ledsettings.pb.h"

#include <functional>

namespace {

// What one endpoint reads and where the services keep what it changes.
struct EndpointCase {
    const char* endpoint;
    const char* goodJson;
    const char* wrongTypeJson;
    const char* goodAnswer;
    const char* emptyAnswer; // the answer to an empty body: the request with every field at its default
    std::function<std::string(const Json::Value& state)> stored;
    const char* storedAfterGood;
};

std::string ledState(const Json::Value& state)
{
    return state["uci"]["system"]["led_power"]["disabled"].asString() +
           state["uci"]["system"]["led_plc"]["disabled"].asString();
}

const std::vector<EndpointCase>& endpointCases()
{
    static const std::vector<EndpointCase> cases = {
        {"LedSettingsSet", R"({"state":"LED_OFF"})", R"({"state":true})", R"({"result":"SUCCESS"})",
         R"({"result":"SUCCESS"})", ledState, "11"},
        {"SetWifiParameters", R"( {"ssid":"Attic","key":"attic-key-77"})", R"({"ssid":12,"key":"attic-key-77"})",
         R"({"result":"SUCCESS"})", R"({"result":"INVALID_SSID"})",
         [](const Json::Value& state) {
             return state["uci"]["wireless"]["default_radio0"]["ssid"].asString() + "/" +
                    state["uci"]["wireless"]["default_radio1"]["key"].asString();
         },
         "Attic/attic-key-77"},
        {"InterferenceMitigationProfileSet", R"({"selectedProfile":"compat"})", R"({"selectedProfile":["compat"]})",
         R"({"result":"SUCCESS"})", R"({"result":"BAD_PROFILE"})",
         [](const Json::Value& state) { return state["powerline"]["current_mode"].asString(); }, "compat"},
        {"NotchesSet", "{\n  \"notchList\": [{\"startFreqKhz\": 3500, \"endFreqKhz\": 4000}]\n}",
         R"({"notchList":[{"startFreqKhz":"low","endFreqKhz":4000}]})", R"({"result":"SUCCESS"})",
         R"({"result":"SUCCESS"})", [](const Json::Value& state) { return state["powerline"]["notches"].asString(); },
         "3500-4000"},
    };
    return cases;
}

class JsonRequestsTest : public ServicesFixture {
protected:
    int route(const std::string& path, const std::string& contentType, const std::string& body, std::string& response)
    {
        HttpRequest request{path, "POST", contentType, body};
        return routeAndWait(glue->glue, request, response);
    }

    std::unique_ptr<RunningGlue> glue;
};

TEST_F(JsonRequestsTest, EveryRequestEndpointReadsJsonOnlyOnItsJsonPath)
{
    for (const EndpointCase& endpoint : endpointCases()) {
        for (const JsonBodyCase& body : jsonBodyCases()) {
            SCOPED_TRACE(std::string(endpoint.endpoint) + ": " + body.name);
            std::filesystem::remove(statePath);
            startAll();
            glue = std::make_unique<RunningGlue>(socketPath);
            const std::string before = endpoint.stored(readState());
            const std::string path = std::string("/deviceapi/v0/") + endpoint.endpoint + (body.jsonPath ? "/json" : "");
            CapturedLog log;
            std::string response;
            const std::string requestBody = body.body(endpoint.goodJson, endpoint.wrongTypeJson);
            ASSERT_EQ(route(path, body.contentType, requestBody, response), 200);
            glue.reset();
            stopServices();
            const std::string after = endpoint.stored(readState());
            switch (body.outcome) {
            case JsonOutcome::good:
                EXPECT_EQ(response, std::string(endpoint.goodAnswer) + "\n");
                EXPECT_EQ(after, endpoint.storedAfterGood);
                break;
            case JsonOutcome::emptyMessage:
                EXPECT_EQ(withoutReason(response), std::string(endpoint.emptyAnswer) + "\n");
                EXPECT_FALSE(log.contains("Protobuf parsing"));
                break;
            case JsonOutcome::refused:
                // Binary paths answer in binary: UNKNOWN_ERROR (255) is 08 ff 01.
                EXPECT_EQ(body.jsonPath ? withoutReason(response) : response,
                          body.jsonPath ? "{\"result\":\"UNKNOWN_ERROR\"}\n" : std::string("\x08\xff\x01"));
                // The reason names what did not read.
                EXPECT_EQ(reasonOf(response).empty(), !body.jsonPath) << response;
                EXPECT_EQ(after, before);
                EXPECT_TRUE(log.contains("ERROR")) << log.lines();
                EXPECT_TRUE(log.contains("event=\"Protobuf parsing\"")) << log.lines();
                break;
            }
            TearDown();
            SetUp();
        }
    }
}

TEST_F(JsonRequestsTest, BinaryBodiesOnJsonPathsAreReadAsBefore)
{
    startAll();
    glue = std::make_unique<RunningGlue>(socketPath);
    device::api::LedSettingsSet request;
    request.set_state(device::api::LedSettingsSet::LED_OFF);
    std::string response;
    // A binary body that is not labelled JSON is read as binary on a /json path too.
    ASSERT_EQ(
        route("/deviceapi/v0/LedSettingsSet/json", "application/octet-stream", request.SerializeAsString(), response),
        200);
    EXPECT_EQ(response, "{\"result\":\"SUCCESS\"}\n");
    glue.reset();
    stopServices();
    EXPECT_EQ(ledState(readState()), "11");
}

} // namespace
