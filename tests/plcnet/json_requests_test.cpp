// JSON request bodies on the /json paths of plcnetEndpoint, against the simulator's G.hn adapter behind a veth
// pair: every action endpoint with a good body, a Content-Type without a body, and bodies that must be refused
// exactly like an undecodable binary body (nothing sent to the adapter, one "Protobuf parsing" line). Needs root.

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "plcnet/queued_call.h"

#include "common/logging.h"
#include "engine/packet_test_helpers.h"
#include "support/failure_reason.h"
#include "support/json_body_cases.h"

#include <gtest/gtest.h>

namespace {

// Address of the one adapter in the scenario, used to reach it through withAdapter.
const std::string ghnText = "00:0B:3B:60:00:07";
// One G.hn adapter whose LCMP password is the one the glue is given below, so the actions can
// reach its parameters.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";

// goodJson and wrongTypeJson are handed to each body case, which builds its request body from
// them.
struct EndpointCase {
    const char* endpoint;
    const char* goodJson;
    const char* wrongTypeJson;
};

// The good bodies vary the address form (colons, bare hex, lowercase with dashes), and one uses
// the field name mac_address; each wrong-type body puts a number, object, bool or array where a
// string belongs.
const std::vector<EndpointCase> endpointCases = {
    {"SetUserDeviceName", R"({"macAddress":"00:0B:3B:60:00:07","userDeviceName":"Attic"})",
     R"({"macAddress":"00:0B:3B:60:00:07","userDeviceName":7})"},
    {"IdentifyDeviceStart", R"( {"macAddress":"000B3B600007"})", R"({"macAddress":{"value":"000B3B600007"}})"},
    {"IdentifyDeviceStop", "{\n \"mac_address\": \"00-0b-3b-60-00-07\"\n}", R"({"macAddress":false})"},
    {"PairDeviceStart", R"({"macAddress":"00:0B:3B:60:00:07"})", R"({"macAddress":["00:0B:3B:60:00:07"]})"},
};

class PlcnetJsonRequestsTest : public VethNamespaceTest {
protected:
    // Releases the glue and then the bed, the reverse of their creation, and both before the base
    // class tears down the veth pair they were built on.
    void TearDown() override
    {
        glue.reset();
        bed.reset();
        VethNamespaceTest::TearDown();
    }

    // What the adapter holds that the actions change.
    std::string adapterState()
    {
        // Name and two counters together, so comparing the text before and after a request shows
        // whether the request reached the adapter.
        return bed->withAdapter(ghnText, [](plcsim::SimAdapter& adapter) {
            std::ostringstream state;
            state << adapter.deviceName() << " identify writes " << adapter.counters.identifyWrites << " pairings "
                  << adapter.counters.pairingStarted;
            return state.str();
        });
    }

    std::unique_ptr<SimulatorBed> bed;
    std::unique_ptr<plcnetProtoGlue> glue;
};

TEST_F(PlcnetJsonRequestsTest, EveryActionReadsJsonOnlyOnItsJsonPath)
{
    bed = std::make_unique<SimulatorBed>(net(), ghnScenario);
    // The last argument is the LCMP password the scenario gives the adapter.
    glue = std::make_unique<plcnetProtoGlue>(net().outerName(), true, "", "", "bed-password");
    for (const EndpointCase& endpoint : endpointCases) {
        for (const JsonBodyCase& body : jsonBodyCases()) {
            SCOPED_TRACE(std::string(endpoint.endpoint) + ": " + body.name);
            // The name is put back before each request, so a good SetUserDeviceName to "Attic"
            // changes the state every time and not only the first.
            bed->withAdapter(ghnText, [](plcsim::SimAdapter& adapter) { adapter.setDeviceName("Study"); });
            const std::string before = adapterState();
            const std::string path = std::string("/plcnetapi/v0/") + endpoint.endpoint + (body.jsonPath ? "/json" : "");
            std::string response;
            std::string errors;
            {
                // Log capture is scoped to this one request.
                const packettest::CapturedLog captured(logError);
                const HttpRequest request{path, "POST", body.contentType,
                                          body.body(endpoint.goodJson, endpoint.wrongTypeJson)};
                // The HTTP status is 200 whatever the outcome; success or refusal is read from the
                // body.
                ASSERT_EQ(routeQueued(*glue, request, response), 200);
                for (const std::string& line : captured.lines())
                    errors += line + "\n";
            }
            const std::string after = adapterState();
            switch (body.outcome) {
            case JsonOutcome::good:
                EXPECT_EQ(response, "{\"result\":\"SUCCESS\"}\n");
                EXPECT_NE(after, before);
                EXPECT_EQ(errors, "");
                break;
            case JsonOutcome::emptyMessage:
                // The all-zero address of an empty request answers nobody, and the reason names the field.
                EXPECT_EQ(withoutReason(response), "{\"result\":\"UNKNOWN_ERROR\"}\n");
                EXPECT_NE(reasonOf(response).find("(field macAddress \\\"\\\" is not a MAC address)"),
                          std::string::npos)
                    << response;
                EXPECT_EQ(after, before);
                EXPECT_NE(errors.find("event=\"veskapi error\""), std::string::npos) << errors;
                break;
            case JsonOutcome::refused:
                EXPECT_EQ(body.jsonPath ? withoutReason(response) : response,
                          body.jsonPath ? "{\"result\":\"UNKNOWN_ERROR\"}\n" : std::string("\x08\xff\x01"));
                EXPECT_EQ(reasonOf(response).rfind("JSON request not read: ", 0) == 0, body.jsonPath) << response;
                EXPECT_EQ(after, before);
                EXPECT_NE(errors.find("event=\"Protobuf parsing\""), std::string::npos) << errors;
                break;
            }
        }
    }
    // The counters are never reset, so these are totals over every good request of all cases. The
    // name is Study because the last endpoint, PairDeviceStart, runs after a reset and does not
    // rename.
    EXPECT_EQ(adapterState(), "Study identify writes 4 pairings 2");
}

} // namespace
