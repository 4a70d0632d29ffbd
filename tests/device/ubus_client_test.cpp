// The client against the stand-in bus and an object host: calls, failures, time-outs, an absent
// bus and a bus that is restarted, and secrets kept out of the log.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <thread>

#include "device/tarni/ubus.h"
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "support/wait_until.h"
#include "tests/device/ubus_test_support.h"

using namespace ubustest;

namespace {

using namespace std::chrono_literals;

// Parses through ubuswire::parseJsonLeniently and adds a non-fatal failure naming the text when
// that fails. Tests compare the parsed values rather than the strings, so whitespace and member
// order do not matter; Json::Value objects compare as maps.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(ubuswire::parseJsonLeniently(text, value)) << text;
    return value;
}

// Each method gives the host one kind of reply. FailedInvokesReturnTheStatusAndAreLogged then
// checks which status the client returns for each kind, and the other tests check the data that
// passes through.
std::map<std::string, UbusMethod> testMethods()
{
    return {
        {"echo",
         [](const Json::Value& arguments) {
             return UbusReply{0, arguments};
         }},
        {"quiet",
         [](const Json::Value&) {
             return UbusReply{0, std::nullopt};
         }},
        {"refuse",
         [](const Json::Value&) {
             return UbusReply{6, std::nullopt};
         }},
        {"slow",
         [](const Json::Value&) {
             // 600 ms is longer than the 200 ms limit in SlowAnswerTimesOutAndIsSkippedLater. The
             // answer therefore arrives after that call has given up, while the next call is
             // waiting.
             std::this_thread::sleep_for(600ms);
             Json::Value late(Json::objectValue);
             late["late"] = true;
             return UbusReply{0, late};
         }},
        {"hang",
         [](const Json::Value&) {
             // With ubusHostNoAnswer as the status the host sends nothing back, so the call can
             // only end when its own limit runs out.
             return UbusReply{ubusHostNoAnswer, std::nullopt};
         }},
        {"garbage",
         [](const Json::Value&) {
             // The data is a string rather than a table, and the client turns this into
             // parseError.
             return UbusReply{0, Json::Value("not a table")};
         }},
        {"wrongtype",
         [](const Json::Value&) {
             Json::Value answer(Json::objectValue);
             // The member holds a string where a flag might be expected.
             // WrongTypesInTheAnswerReachTheCallerAsJson shows that the client passes it on
             // unchanged, leaving type checks to the caller.
             answer["success"] = "yes";
             return UbusReply{0, answer};
         }},
    };
}

class UbusClientTest : public ::testing::Test {
protected:
    // Each ASSERT ends the test before any client is made if the bus is not listening or the host
    // is not ready. The raw method hands back malformed bytes as they are, so the client's decoder
    // sees them.
    void SetUp() override
    {
        bus = std::make_unique<RunningBus>(socketPath);
        ASSERT_TRUE(bus->listening);
        host = std::make_unique<RunningHost>(
            socketPath, std::map<std::string, std::map<std::string, UbusMethod>>{{"test", testMethods()}},
            std::map<std::string, std::map<std::string, UbusRawMethod>>{
                {"test", {{"raw", [](const Json::Value&) {
                               // a string member whose name lacks its terminator
                               return std::string("\x83\x00\x00\x10\x00\x02\x61\x62\x7a\x00\x00\x00\x78\x00\x00\x00",
                                                  16);
                           }}}}});
        ASSERT_TRUE(host->ready);
    }
    void TearDown() override
    {
        // Shut down in reverse order of SetUp: the host first, then the bus it is connected to.
        host.reset();
        bus.reset();
    }

    // Declared before socketPath because members are initialised in declaration order, and
    // socketPath is built from directory.
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    std::unique_ptr<RunningBus> bus;
    std::unique_ptr<RunningHost> host;
};

TEST_F(UbusClientTest, CallReturnsTheAnswerAsJsonText)
{
    ubus client(socketPath);
    std::string response;
    const std::string parameters =
        R"({"config":"wireless","section":"radio0","values":{"n":1,"on":true,"list":[1,"x"]}})";
    // This overload fills response with the answer as JSON text. The overload without a response
    // only returns the status.
    ASSERT_EQ(client.call("test", "echo", parameters, response, 2000), 0);
    EXPECT_EQ(parsed(response), parsed(parameters));
    EXPECT_EQ(client.call("test", "echo", parameters, 2000), 0);
}

TEST_F(UbusClientTest, AnswerWithoutDataLeavesTheResponseEmpty)
{
    ubus client(socketPath);
    std::string response = "old";
    // A value is put in response beforehand to show that an answer with no data clears it rather
    // than leaving the old text.
    EXPECT_EQ(client.call("test", "quiet", "{}", response, 2000), 0);
    EXPECT_EQ(response, "");
}

TEST_F(UbusClientTest, ParametersThatAreNotAnObjectAreSentAsEmptyData)
{
    ubus client(socketPath);
    std::string response;
    // An array is not a table, so the client sends empty data and echo returns an empty object.
    // The writer formats that as a brace, a newline and tab, then the closing brace.
    ASSERT_EQ(client.call("test", "echo", "[1,2,3]", response, 2000), 0);
    EXPECT_EQ(response, "{\n\t\n}");
}

TEST_F(UbusClientTest, UnknownObjectFailsTheLookUp)
{
    CapturedLog errors(logError);
    ubus client(socketPath);
    std::string response = "old";
    // The call fails at the look-up, so it returns notFound and clears response. Only the look-up
    // event is logged; there is no invoke event, because no invoke is ever sent.
    EXPECT_EQ(client.call("nosuchobject", "get", "{}", response, 2000), code(ubuswire::Status::notFound));
    EXPECT_EQ(response, "");
    EXPECT_NE(errors.str().find("event=\"Ubus looking up id\" path=nosuchobject"), std::string::npos);
    EXPECT_EQ(errors.str().find("event=\"Ubus invoke\""), std::string::npos);
    EXPECT_FALSE(client.exists("nosuchobject", "get"));
}

TEST_F(UbusClientTest, ExistsLooksAtTheObjectOnly)
{
    ubus client(socketPath);
    // exists only resolves the object path, so a method the object lacks still counts as present.
    EXPECT_TRUE(client.exists("test", "echo"));
    EXPECT_TRUE(client.exists("test", "nosuchmethod"));
}

TEST_F(UbusClientTest, FailedInvokesReturnTheStatusAndAreLogged)
{
    struct FailureCase {
        const char* method;
        int status;
    };
    // Both garbage and raw end in parseError: one sends data that is not a table, the other a
    // member the decoder rejects. hang only ends because the 300 ms limit used below runs out.
    const FailureCase cases[] = {
        {"nosuchmethod", code(ubuswire::Status::methodNotFound)},
        {"refuse", code(ubuswire::Status::permissionDenied)},
        {"garbage", code(ubuswire::Status::parseError)},
        {"raw", code(ubuswire::Status::parseError)},
        {"hang", code(ubuswire::Status::timeout)},
    };
    ubus client(socketPath);
    for (const FailureCase& example : cases) {
        SCOPED_TRACE(example.method);
        // A fresh capture for each case, so a match cannot come from an earlier case's log.
        CapturedLog errors(logError);
        std::string response;
        EXPECT_EQ(client.call("test", example.method, R"({"a":1})", response, 300), example.status);
        // The log line names the path and the method and quotes the parameters, with the quotes
        // inside the JSON escaped.
        EXPECT_NE(errors.str().find(std::string("event=\"Ubus invoke\" path=test method=") + example.method +
                                    " parameter=\"{\\\"a\\\":1}\""),
                  std::string::npos);
    }
}

TEST_F(UbusClientTest, WrongTypesInTheAnswerReachTheCallerAsJson)
{
    ubus client(socketPath);
    std::string response;
    ASSERT_EQ(client.call("test", "wrongtype", "{}", response, 2000), 0);
    EXPECT_EQ(parsed(response)["success"], Json::Value("yes"));
}

TEST_F(UbusClientTest, SlowAnswerTimesOutAndIsSkippedLater)
{
    ubus client(socketPath);
    std::string response;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.call("test", "slow", "{}", response, 200), code(ubuswire::Status::timeout));
    // The call returns no sooner than its 200 ms limit, and it leaves response empty.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_EQ(response, "");
    // The late answer arrives while the next call waits; it must not be taken for that call's answer.
    ASSERT_EQ(client.call("test", "echo", R"({"b":2})", response, 2000), 0);
    EXPECT_EQ(parsed(response), parsed(R"({"b":2})"));
}

TEST_F(UbusClientTest, SecretsAreMaskedInTheLog)
{
    CapturedLog debug(logDebug);
    CapturedLog errors(logError);
    ubus client(socketPath);
    const std::string parameters = R"({"config":"wireless","values":{"ssid":"home","key":"secret-passphrase"}})";
    std::string response;
    ASSERT_EQ(client.call("test", "echo", parameters, response, 2000), 0);
    EXPECT_NE(response.find("secret-passphrase"), std::string::npos); // the caller still gets the real answer
    // The refused call puts its parameters in the error log, so the masking must apply there as
    // well as to debug output.
    EXPECT_EQ(client.call("test", "refuse", parameters, response, 2000), code(ubuswire::Status::permissionDenied));
    const std::string logged = debug.str() + errors.str();
    EXPECT_EQ(logged.find("secret-passphrase"), std::string::npos);
    // JSON in a log value is quoted, its own quotes escaped.
    EXPECT_NE(logged.find(R"(\"key\":\"***\")"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"(\"ssid\":\"home\")"), std::string::npos);
}

TEST(UbusClientWithoutBus, EveryCallFailsAndNothingExists)
{
    TemporaryDirectory directory;
    CapturedLog errors(logError);
    // The constructor tries to connect at once and logs the failure. Every later call tries again,
    // which is why all of them fail with connectionFailed and exists is false.
    ubus client(directory.path("absent.sock"));
    EXPECT_NE(errors.str().find("event=\"Connecting to ubus\""), std::string::npos);
    std::string response = "old";
    EXPECT_EQ(client.call("uci", "get", R"({"config":"wireless"})", response, 2000),
              code(ubuswire::Status::connectionFailed));
    EXPECT_EQ(response, "");
    EXPECT_EQ(client.call("uci", "commit", "{}", 2000), code(ubuswire::Status::connectionFailed));
    EXPECT_FALSE(client.exists("uci", "get"));
    EXPECT_NE(errors.str().find("event=\"Ubus looking up id\" path=uci"), std::string::npos);
}

TEST(UbusClientWithoutBus, SocketPathThatCannotBeASocket)
{
    // 200 characters do not fit in a Unix socket address, whose path field on Linux holds 108
    // bytes. The client must still construct and answer false.
    ubus client(std::string(200, 'x'));
    EXPECT_FALSE(client.exists("uci", "get"));
}

TEST(UbusClientRestart, CallsWorkAgainWhenTheBusComesBack)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    const std::map<std::string, std::map<std::string, UbusMethod>> objects{{"test", testMethods()}};
    auto bus = std::make_unique<RunningBus>(socketPath);
    auto host = std::make_unique<RunningHost>(socketPath, objects);
    ASSERT_TRUE(host->ready);
    ubus client(socketPath);
    ASSERT_TRUE(client.exists("test", "echo"));

    // Killed and restarted between two calls: the next call notices and connects again.
    host.reset();
    bus.reset();
    // A new bus on the same path. The client's old connection is dead, and the next call has to
    // notice this and connect again.
    bus = std::make_unique<RunningBus>(socketPath);
    host = std::make_unique<RunningHost>(socketPath, objects);
    ASSERT_TRUE(host->ready);
    std::string response;
    EXPECT_EQ(client.call("test", "echo", R"({"a":1})", response, 2000), 0);

    // Gone for a while: calls fail cleanly, each trying once to connect.
    host.reset();
    bus.reset();
    // The same client object keeps working across all three phases; no new client is made after
    // the bus returns.
    EXPECT_EQ(client.call("test", "echo", "{}", response, 2000), code(ubuswire::Status::connectionFailed));
    EXPECT_FALSE(client.exists("test", "echo"));

    bus = std::make_unique<RunningBus>(socketPath);
    host = std::make_unique<RunningHost>(socketPath, objects);
    ASSERT_TRUE(host->ready);
    EXPECT_TRUE(client.exists("test", "echo"));
    EXPECT_EQ(client.call("test", "echo", R"({"a":1})", response, 2000), 0);
}

TEST(UbusClientRestart, ObjectsOfAHostThatWentAreGone)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    RunningBus bus(socketPath);
    auto host = std::make_unique<RunningHost>(
        socketPath, std::map<std::string, std::map<std::string, UbusMethod>>{{"test", testMethods()}});
    ASSERT_TRUE(host->ready);
    ubus client(socketPath);
    EXPECT_TRUE(client.exists("test", "echo"));
    host.reset();
    // The bus sees the host's connection close on its own thread; give it a few rounds.
    EXPECT_TRUE(waitUntil([&client] { return !client.exists("test", "echo"); }, 500ms));
}

} // namespace
