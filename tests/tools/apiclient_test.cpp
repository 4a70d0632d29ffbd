#include "tools/apiclient/api_client.h"
#include "tools/apiclient/endpoint_catalog.h"

#include "common/httpserver.h"
#include "common/version.h"
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/http_client.h"

#include "getnetworkoverview.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setuserdevicename.pb.h"
#include "updatefirmware.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

struct ClientRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// What the in-process daemon saw of one request.
struct SeenRequest {
    std::string endpoint;
    std::string body;
    bool json = false;
};

// A daemon stand-in on an ephemeral loopback port: the real HTTP server and router with a table of
// endpoints that record their request and answer with canned bytes.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override { logInfo.enabled = logError.enabled = logDebug.enabled = false; }
    void TearDown() override
    {
        server.reset();
        applyLogLevel("INFO");
    }

    void answer(const std::string& endpoint, const std::string& bytes, bool isProtected = false)
    {
        glue.endpoints[endpoint] = {
            [this, endpoint, bytes](const std::string& request, std::string& response, bool json) {
                seen.push_back({endpoint, request, json});
                response = bytes;
                return true;
            },
            isProtected,
            {}};
    }
    void answer(const std::string& endpoint, const google::protobuf::Message& message, bool isProtected = false)
    {
        answer(endpoint, message.SerializeAsString(), isProtected);
    }

    void start(const std::string& api, const std::string& user = "", const std::string& password = "")
    {
        server = std::make_unique<HttpServer>(
            HttpServerSettings{DigestSettings{user, password, "plc", ""}, "", ""},
            [this, api](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, api, request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue, url); });
        ASSERT_TRUE(server->start(0));
        port = std::to_string(server->boundPort());
    }

    ClientRun run(std::vector<std::string> arguments, const std::string& input = "",
                  const char* environmentPassword = nullptr)
    {
        if (std::find(arguments.begin(), arguments.end(), "--host") == arguments.end())
            arguments.insert(arguments.begin(), {"--host", "127.0.0.1"});
        arguments.insert(arguments.begin(), {"plc-api", "--port", port});
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        ClientRun result;
        result.exitCode = runApiClient(static_cast<int>(argv.size()), argv.data(), in, out, err, environmentPassword);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::string port = "0";
    std::vector<SeenRequest> seen;
};

std::string json(const google::protobuf::Message& message)
{
    std::string text;
    serializeMessage(message, text, true);
    return text;
}

plcnet::api::SetUserDeviceNameResponse renameResult(plcnet::api::SetUserDeviceNameResponse::Result result)
{
    plcnet::api::SetUserDeviceNameResponse response;
    response.set_result(result);
    return response;
}

TEST_F(ApiClientTest, RequestJsonTravelsAsTheBinaryRequestOnTheBinaryPath)
{
    answer("SetUserDeviceName", renameResult(plcnet::api::SetUserDeviceNameResponse::SUCCESS));
    start("plcnetapi");
    const ClientRun result =
        run({"plcnetapi", "SetUserDeviceName", R"({"macAddress":"0011223344AA","userDeviceName":"Kitchen"})"});
    EXPECT_EQ(result.exitCode, exitSuccess) << result.err;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, std::string("\x0a\x0c"
                                        "0011223344AA"
                                        "\x12\x07"
                                        "Kitchen"));
    EXPECT_FALSE(seen[0].json);
    EXPECT_EQ(result.out, "{\"result\":\"SUCCESS\"}\n");
    EXPECT_EQ(result.err, "");
}

struct EncodingCase {
    const char* api;
    const char* endpoint;
    const char* requestJson;
    std::string expectedBody;
};

TEST_F(ApiClientTest, RequestsOfBothApisAreEncodedWithTheirSchemas)
{
    device::api::NotchesSet notches;
    auto* notch = notches.add_notch_list();
    notch->set_start_freq_khz(3500);
    notch->set_end_freq_khz(4000);
    device::api::LedSettingsSet ledOff;
    ledOff.set_state(device::api::LedSettingsSet::LED_OFF);
    const EncodingCase cases[] = {
        {"deviceapi", "NotchesSet", R"({"notchList":[{"startFreqKhz":3500,"endFreqKhz":4000}]})",
         notches.SerializeAsString()},
        {"deviceapi", "LedSettingsSet", R"({"state":"LED_OFF"})", ledOff.SerializeAsString()},
        {"deviceapi", "LedSettingsSet", R"({"state":1})", ledOff.SerializeAsString()},
        // Original field names are accepted as well as the JSON names.
        {"deviceapi", "NotchesSet", R"({"notch_list":[{"start_freq_khz":3500,"end_freq_khz":4000}]})",
         notches.SerializeAsString()},
        {"deviceapi", "LedSettingsGet", nullptr, ""},
        {"deviceapi", "LedSettingsGet", "{ }", ""},
        {"deviceapi", "NotchesSet", "{}", ""},
    };
    for (const EncodingCase& c : cases) {
        answer(c.endpoint, "");
        start(c.api);
        std::vector<std::string> arguments{c.api, c.endpoint};
        if (c.requestJson)
            arguments.push_back(c.requestJson);
        const ClientRun result = run(arguments);
        ASSERT_EQ(seen.size(), 1u) << c.endpoint << " " << result.err;
        EXPECT_EQ(seen[0].body, c.expectedBody) << c.endpoint << " " << (c.requestJson ? c.requestJson : "");
        seen.clear();
        server.reset();
    }
}

TEST_F(ApiClientTest, RequestIsReadFromStandardInputForADash)
{
    answer("SetUserDeviceName", renameResult(plcnet::api::SetUserDeviceNameResponse::SUCCESS));
    start("plcnetapi");
    const ClientRun result = run({"plcnetapi", "SetUserDeviceName", "-"}, R"({"userDeviceName":"Hall"})");
    EXPECT_EQ(result.exitCode, exitSuccess) << result.err;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, std::string("\x12\x04Hall"));
}

TEST_F(ApiClientTest, AnswerIsPrintedLikeTheDaemonsJson)
{
    plcnet::api::GetNetworkOverview overview;
    auto* device = overview.mutable_network()->add_devices();
    device->set_mac_address("0011223344AA");
    device->set_topology(plcnet::api::GetNetworkOverview::Device::LOCAL);
    device->add_bridged_devices("020000002001");
    auto* rate = overview.mutable_network()->add_data_rates();
    rate->set_tx_rate(512.5);
    answer("GetNetworkOverview", overview);
    start("plcnetapi");
    const ClientRun result = run({"plcnetapi", "GetNetworkOverview"});
    EXPECT_EQ(result.exitCode, exitSuccess) << result.err;
    EXPECT_EQ(result.out, json(overview));
    const ClientRun pretty = run({"--pretty", "plcnetapi", "GetNetworkOverview"});
    EXPECT_NE(pretty.out.find("\n \"network\": {"), std::string::npos) << pretty.out;
    EXPECT_EQ(pretty.out.back(), '\n');
}

TEST_F(ApiClientTest, EmptyAnswerPrintsEveryDefault)
{
    answer("UpdateFirmwareCheck", "");
    start("deviceapi");
    const ClientRun result = run({"deviceapi", "UpdateFirmwareCheck"});
    EXPECT_EQ(result.exitCode, exitSuccess);
    EXPECT_EQ(result.out, "{\"result\":\"UPDATE_AVAILABLE\",\"newFirmwareVersion\":\"\"}\n");
}

struct ResultCase {
    const char* api;
    const char* endpoint;
    int resultValue;
    int exitCode;
    const char* printedResult;
};

TEST_F(ApiClientTest, ResultValuesDecideTheExitStatus)
{
    const ResultCase cases[] = {
        {"plcnetapi", "SetUserDeviceName", 0, exitSuccess, "SUCCESS"},
        {"plcnetapi", "SetUserDeviceName", 255, exitResult, "UNKNOWN_ERROR"},
        {"plcnetapi", "PairDeviceStart", 255, exitResult, "UNKNOWN_ERROR"},
        {"deviceapi", "UpdateFirmwareCheck", 0, exitSuccess, "UPDATE_AVAILABLE"},
        {"deviceapi", "UpdateFirmwareCheck", 1, exitSuccess, "UPDATE_NOT_AVAILABLE"},
        {"deviceapi", "UpdateFirmwareCheck", 255, exitResult, "UNKNOWN_ERROR"},
        {"deviceapi", "UpdateFirmwareStart", 0, exitSuccess, "UPDATE_STARTED"},
        {"deviceapi", "UpdateFirmwareStart", 1, exitResult, "UPDATE_NOT_AVAILABLE"},
        {"deviceapi", "NotchesSet", 2, exitResult, "END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY"},
        {"deviceapi", "SetWifiParameters", 1, exitResult, "INVALID_SSID"},
        // A value the schema does not know is no success either; JSON shows it as its number.
        {"deviceapi", "FactoryResetStart", 7, exitResult, "7"},
    };
    for (const ResultCase& c : cases) {
        // The result is field 1 of every response that has one: varint tag 0x08, then the value.
        std::string bytes;
        if (c.resultValue != 0) {
            bytes = "\x08";
            unsigned value = static_cast<unsigned>(c.resultValue);
            for (; value >= 0x80; value >>= 7)
                bytes += static_cast<char>((value & 0x7f) | 0x80);
            bytes += static_cast<char>(value);
        }
        answer(c.endpoint, bytes);
        start(c.api);
        const bool readsRequest = findEndpoint(c.api, c.endpoint)->request != nullptr;
        const ClientRun result = readsRequest ? run({c.api, c.endpoint, "{}"}) : run({c.api, c.endpoint});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.endpoint << " " << c.resultValue << " " << result.err;
        const std::string printed = c.resultValue == 7 ? "\"result\":7" : std::string("\"") + c.printedResult + "\"";
        EXPECT_NE(result.out.find(printed), std::string::npos) << result.out;
        if (c.exitCode == exitResult) {
            EXPECT_NE(result.err.find(std::string("failed: result ") + c.printedResult), std::string::npos)
                << result.err;
        }
        server.reset();
    }
}

struct HttpErrorCase {
    const char* endpoint;
    std::vector<std::string> credentials;
    const char* message;
};

TEST_F(ApiClientTest, HttpErrorsExitWithAClearMessage)
{
    glue.endpoints["SetUserDeviceName"] = {[](const std::string&, std::string& response, bool) {
                                               response = "partial";
                                               return false;
                                           },
                                           false,
                                           {}};
    answer("LedSettingsSet", "", true);
    answer("InterferenceMitigationProfileGet", "");
    glue.endpoints["InterferenceMitigationProfileGet"].isAvailable = [] { return false; };
    start("deviceapi", "admin", "s3cret");
    const HttpErrorCase cases[] = {
        {"NotchesGet", {}, "404 Not Found: the daemon has no endpoint /deviceapi/v0/NotchesGet"},
        {"InterferenceMitigationProfileGet", {}, "404 Not Found"},
        {"LedSettingsSet", {}, "401 Unauthorized: LedSettingsSet is protected; give --user and a password"},
        {"LedSettingsSet", {"-U", "admin", "-P", "wrong"}, "401 Unauthorized: the daemon refused"},
        {"LedSettingsSet", {"-U", "intruder", "-P", "s3cret"}, "401 Unauthorized: the daemon refused"},
    };
    for (const HttpErrorCase& c : cases) {
        std::vector<std::string> arguments = c.credentials;
        arguments.insert(arguments.end(), {"deviceapi", c.endpoint});
        if (findEndpoint("deviceapi", c.endpoint)->request)
            arguments.push_back("{}");
        const ClientRun result = run(arguments);
        EXPECT_EQ(result.exitCode, exitHttp) << c.endpoint;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(seen.empty());

    server.reset();
    start("plcnetapi");
    const ClientRun failed = run({"plcnetapi", "SetUserDeviceName", "{}"});
    EXPECT_EQ(failed.exitCode, exitHttp);
    EXPECT_NE(failed.err.find("500 Internal Server Error"), std::string::npos) << failed.err;
}

TEST_F(ApiClientTest, RefusedConnectionExitsWithAClearMessage)
{
    // A port that was just free: bind, learn it, close.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    port = std::to_string(ntohs(address.sin_port));
    const ClientRun result = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(result.exitCode, exitHttp);
    EXPECT_NE(result.err.find("no answer from deviceEndpoint at 127.0.0.1:" + port), std::string::npos) << result.err;
}

TEST_F(ApiClientTest, SilentDaemonEndsInTheTimeOut)
{
    glue.endpoints["LedSettingsGet"] = {[](const std::string&, std::string&, bool) {
                                            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                                            return true;
                                        },
                                        false,
                                        {}};
    start("deviceapi");
    const ClientRun result = run({"--timeout", "1", "deviceapi", "LedSettingsGet"});
    EXPECT_EQ(result.exitCode, exitHttp);
    EXPECT_NE(result.err.find("no answer from deviceEndpoint"), std::string::npos) << result.err;
}

TEST_F(ApiClientTest, UndecodableAnswerIsAnError)
{
    answer("LedSettingsGet", std::string("\x08\xff", 2)); // varint cut off
    start("deviceapi");
    const ClientRun result = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(result.exitCode, exitHttp);
    EXPECT_NE(result.err.find("the answer (2 bytes) is not a valid device.api.LedSettingsGet"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(ApiClientTest, DigestCredentialsOpenProtectedEndpointsAndKeepTheBody)
{
    device::api::LedSettingsSetResponse ok;
    answer("LedSettingsSet", ok, true);
    answer("NotchesSet", "");
    start("deviceapi", "admin", "s3cret");
    const ClientRun withOption = run({"-U", "admin", "-P", "s3cret", "deviceapi", "LedSettingsSet", R"({"state":1})"});
    EXPECT_EQ(withOption.exitCode, exitSuccess) << withOption.err;
    const ClientRun fromEnvironment =
        run({"-U", "admin", "deviceapi", "LedSettingsSet", R"({"state":1})"}, "", "s3cret");
    EXPECT_EQ(fromEnvironment.exitCode, exitSuccess) << fromEnvironment.err;
    // Credentials sent to an unprotected endpoint must not cost the request its body.
    const ClientRun unprotected = run({"-U", "admin", "-P", "s3cret", "deviceapi", "NotchesSet",
                                       R"({"notchList":[{"startFreqKhz":1,"endFreqKhz":2}]})"});
    EXPECT_EQ(unprotected.exitCode, exitSuccess) << unprotected.err;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, std::string("\x08\x01"));
    EXPECT_EQ(seen[1].body, std::string("\x08\x01"));
    EXPECT_EQ(seen[2].body, std::string("\x0a\x04\x08\x01\x10\x02", 6));
}

struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
};

TEST_F(ApiClientTest, BadCommandLinesAndRequestsSendNothing)
{
    answer("SetUserDeviceName", "");
    answer("GetNetworkOverview", "");
    start("plcnetapi");
    const UsageCase cases[] = {
        {{"plcnetapi", "SetUserDeviceName", "{\"macAddress\":"}, "request JSON is not a valid"},
        {{"plcnetapi", "SetUserDeviceName", R"({"mac":"00"})"}, "expected fields: {\"macAddress\":\"\""},
        {{"plcnetapi", "SetUserDeviceName", R"({"macAddress":5})"}, "request JSON is not a valid"},
        {{"plcnetapi", "SetUserDeviceName"}, "needs a request"},
        {{"plcnetapi", "GetNetworkOverview", R"({"network":{}})"}, "GetNetworkOverview reads no request"},
        {{"plcnetapi", "getnetworkoverview"}, "plcnetapi has no endpoint \"getnetworkoverview\""},
        {{"plcnetapi", "LedSettingsGet"}, "endpoints of plcnetapi: GetNetworkOverview SetUserDeviceName"},
        {{"plcnet", "GetNetworkOverview"}, "unknown api \"plcnet\""},
        {{"plcnetapi"}, "name the api and the endpoint"},
        {{"-U", "admin", "plcnetapi", "GetNetworkOverview"}, "--user needs a password"},
        {{"-P", "x", "plcnetapi", "GetNetworkOverview"}, "a password needs a user"},
        {{"--host", "evil/x?", "plcnetapi", "GetNetworkOverview"}, "is not a host name or address"},
        {{"--timeout", "0", "plcnetapi", "GetNetworkOverview"}, "1 to 3600 seconds"},
        {{"--port", "70000", "plcnetapi", "GetNetworkOverview"}, "Usage: plc-api"},
        {{"--no-such-option", "plcnetapi", "GetNetworkOverview"}, "unrecognised option"},
        {{"plcnetapi", "GetNetworkOverview", "{}", "extra"}, "too many positional options"},
        {{"--table", "deviceapi", "LedSettingsGet"}, "show the answer of plcnetapi GetNetworkOverview only"},
        {{"--svg", "x.svg", "plcnetapi", "PairDeviceStart", "{}"}, "GetNetworkOverview only"},
        {{"--table", "--dot", "plcnetapi", "GetNetworkOverview"}, "give one of them"},
    };
    for (const UsageCase& c : cases) {
        const ClientRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, exitUsage) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << "\n" << result.err;
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(ApiClientTest, HelpAndListNeedNoServer)
{
    const ClientRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, exitSuccess);
    EXPECT_NE(help.out.find("Usage: plc-api"), std::string::npos);
    EXPECT_NE(help.out.find("PLC_API_PASSWORD"), std::string::npos);
    const ClientRun list = run({"--list"});
    EXPECT_EQ(list.exitCode, exitSuccess);
    for (const ApiEndpoint& endpoint : apiEndpoints())
        EXPECT_NE(list.out.find(endpoint.name), std::string::npos) << endpoint.name;
    const ClientRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, exitSuccess);
    EXPECT_EQ(version.out, std::string("plc-api ") + projectVersion() + "\n");
}

TEST(ApiEndpointCatalog, SuccessValuesAreValuesOfTheResponsesResult)
{
    for (const ApiEndpoint& endpoint : apiEndpoints()) {
        const auto* result = endpoint.response->GetDescriptor()->FindFieldByName("result");
        EXPECT_EQ(result != nullptr, !endpoint.successResults.empty()) << endpoint.name;
        for (const std::string& value : endpoint.successResults) {
            ASSERT_NE(result, nullptr) << endpoint.name;
            EXPECT_NE(result->enum_type()->FindValueByName(value), nullptr) << endpoint.name << " " << value;
        }
        EXPECT_EQ(findEndpoint(endpoint.api, endpoint.name), &endpoint);
    }
}

} // namespace
