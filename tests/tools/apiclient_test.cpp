/*
 * Tests the plc-api client by calling runApiClient in the test process against the real HttpServer
 * and router on an ephemeral loopback port, whose endpoints record each request body and answer
 * with prepared bytes. A test fills the endpoint table with answer(), starts the server with
 * start(), and calls run(). run() builds argv, feeds standard input and collects the exit code,
 * output and errors. The test then checks the bytes the handler saw and what the client printed.
 * CannedHttpServer sends raw status lines and headers where those are needed, NoteSink captures
 * the waiting note, and ThrowawayCertificate makes TLS files with openssl. Tests that start the
 * built binaries skip when those are missing.
 */
#include "tools/apiclient/api_client.h"
#include "tools/apiclient/endpoint_catalog.h"
#include "tools/apiclient/server_address.h"

#include "common/httpserver.h"
#include "common/version.h"
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/child_process.h"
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

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Everything one runApiClient call produced: its exit code and what it wrote to standard output
// and to standard error.
struct ClientRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// What the in-process daemon saw of one request.
struct SeenRequest {
    std::string endpoint;
    std::string body;
    // The flag the router passed to the handler; calls made by the client are expected to arrive
    // with it false, as binary protobuf.
    bool json = false;
};

// A daemon stand-in on an ephemeral loopback port: the real HTTP server and router with a table of
// endpoints that record their request and answer with canned bytes.
class ApiClientTest : public ::testing::Test {
protected:
    // Silences the shared log channels so that the server's logging does not fill the test output;
    // TearDown sets INFO again.
    void SetUp() override { logInfo.enabled = logError.enabled = logDebug.enabled = false; }
    void TearDown() override
    {
        // Stops the server, and with it the handlers that capture this fixture, before the log
        // level is restored.
        server.reset();
        applyLogLevel("INFO");
    }

    void answer(const std::string& endpoint, const std::string& bytes, bool isProtected = false)
    {
        // Replaces any earlier handler of the same endpoint. The handler captures endpoint and
        // bytes by value, appends the request to seen and always reports success; the last member
        // is left default.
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
        // Serialised to binary protobuf, the form the router hands back to the client.
        answer(endpoint, message.SerializeAsString(), isProtected);
    }

    void start(const std::string& api, const std::string& user = "", const std::string& password = "")
    {
        // httpsCertificate and httpsKey are read here, so a test must fill them before calling
        // start() to get an HTTPS server.
        server = std::make_unique<HttpServer>(
            HttpServerSettings{DigestSettings{user, password, "plc", ""}, httpsCertificate, httpsKey},
            [this, api](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, api, request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue, url); });
        // Port 0 lets the system choose. An ASSERT in this helper leaves only start(), so the
        // calling test goes on with port "0" if starting failed.
        ASSERT_TRUE(server->start(0));
        port = std::to_string(server->boundPort());
    }

    ClientRun run(std::vector<std::string> arguments, const std::string& input = "",
                  const char* environmentPassword = nullptr)
    {
        if (std::find(arguments.begin(), arguments.end(), "--host") == arguments.end())
            arguments.insert(arguments.begin(), {"--host", "127.0.0.1"});
        arguments.insert(arguments.begin(), {"plc-api", "--port", port});
        // The pointers refer into arguments, which lives until runApiClient has returned.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        ClientRun result;
        // A copy, so the environment password of one run does not stay in the fixture's
        // surroundings for the next.
        ClientSurroundings with = surroundings;
        with.passwordFromEnvironment = environmentPassword;
        result.exitCode = runApiClient(static_cast<int>(argv.size()), argv.data(), in, out, err, with);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ProtoGlue glue;
    std::string httpsCertificate; // PEM texts: HTTPS when set
    std::string httpsKey;
    std::unique_ptr<HttpServer> server;
    // Stays "0" until start() or a test that runs its own server sets it.
    std::string port = "0";
    // One entry per call that reached a handler; tests that expect nothing to be sent check that
    // it stays empty.
    std::vector<SeenRequest> seen;
    // No terminal, no Ctrl-C, no waiting between the overviews of --watch, a fixed time of day.
    ClientSurroundings surroundings{nullptr, nullptr, [] { return false; }, [](unsigned) {}, [] { return "12:00:00"; }};
};

// The text the daemons' serializeMessage makes of message with its flag set; the client's plain
// output must match it byte for byte.
std::string json(const google::protobuf::Message& message)
{
    std::string text;
    serializeMessage(message, text, true);
    return text;
}

// A loopback HTTP server that answers every request with the same raw bytes (status line, headers, body): answers
// with headers the daemons' own server is not made to send in these tests. Serves until destroyed.
class CannedHttpServer {
public:
    explicit CannedHttpServer(std::string bytes) : answer(std::move(bytes))
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Binds to the loopback address only, on port 0; getsockname then reads back the port the
        // system chose.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failing step throws. The wake pipe set up here lets the destructor interrupt the
        // poll in serve().
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wake) != 0)
            throw std::runtime_error("cannot set up the canned server");
        port = ntohs(address.sin_port);
        // The thread starts last, once port, listener and the pipe are ready for serve() to use.
        thread = std::thread([this] { serve(); });
    }
    ~CannedHttpServer()
    {
        (void)!write(wake[1], "x", 1);
        // join waits until serve() has seen the wake byte and returned; only then are the
        // descriptors closed, so serve() never polls a closed one.
        thread.join();
        close(listener);
        close(wake[0]);
        close(wake[1]);
    }
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    // Tests point the client at this port.
    std::uint16_t port = 0;

private:
    void serve()
    {
        for (;;) {
            // Each pass waits without a time limit for a connection or for the wake byte.
            pollfd ready[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // Returns on a poll error, or when the wake pipe is readable, even if a connection is
            // waiting too.
            if (poll(ready, 2, -1) <= 0 || ready[1].revents != 0)
                return;
            const int connection = accept(listener, nullptr, nullptr);
            // A failed accept is skipped and the loop waits again.
            if (connection < 0)
                continue;
            // The request is read before the answer is sent, so the client has finished sending.
            // Every request gets the same answer, and the connection is closed after it.
            // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE.
            readRequest(connection);
            (void)!send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }
    // The head and as much body as it announces, within five seconds.
    static void readRequest(int connection)
    {
        // The five seconds apply to each recv, so a client that stalls holds the serving thread
        // for at most that long per read.
        timeval limit{5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string request;
        char buffer[4096];
        // npos until the whole head has arrived, so the loop keeps reading until then.
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
            const std::size_t headEnd = request.find("\r\n\r\n");
            // Content-Length counts only when found before the end of the head, and only in this
            // exact spelling with one space. For example, a head ending at offset 100 with
            // Content-Length: 6 gives wanted = 100 + 4 + 6 = 110. Without the field, wanted is the
            // head alone.
            if (wanted == std::string::npos && headEnd != std::string::npos) {
                const std::size_t field = request.find("Content-Length: ");
                wanted = headEnd + 4 + (field < headEnd ? std::stoul(request.substr(field + 16)) : 0);
            }
        }
    }

    std::string answer;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
};

// headers must each end in \r\n. For example, ("200 OK", "", "ab") gives "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab".
std::string cannedAnswer(const std::string& statusLine, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A terminal stand-in for the waiting note: keeps what is written and wakes whoever waits for the first note.
class NoteSink : public std::streambuf {
public:
    // True as soon as any text exists, including text written before the call; false when limit
    // passes first.
    bool waitForText(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return written.wait_for(lock, limit, [this] { return !text.empty(); });
    }
    // Returns a copy under the lock, because the server's handler thread waits on this sink while
    // the client writes to it.
    std::string taken()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return text;
    }

protected:
    // A single character is routed through xsputn, so every write takes the lock and wakes the
    // waiters.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char character = static_cast<char>(c);
            xsputn(&character, 1);
        }
        return c;
    }
    // notify_all comes after the lock is released, so a woken waiter can take the lock at once.
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            text.append(data, static_cast<std::size_t>(size));
        }
        written.notify_all();
        return size;
    }

private:
    std::mutex mutex;
    std::condition_variable written;
    std::string text;
};

using Overview = plcnet::api::GetNetworkOverview;

// local chooses LOCAL or REMOTE topology; the technology is always GHN_SPIRIT, and the network
// name defaults to "Home".
Overview::Device* addDevice(Overview& overview, const std::string& mac, bool local, const std::string& name,
                            const std::string& network = "Home")
{
    Overview::Device* device = overview.mutable_network()->add_devices();
    device->set_mac_address(mac);
    device->set_topology(local ? Overview::Device::LOCAL : Overview::Device::REMOTE);
    device->set_technology(Overview::Device::GHN_SPIRIT);
    device->set_user_device_name(name);
    device->set_user_network_name(network);
    return device;
}

// Adds one directed rate entry from → to, with tx and rx as given.
void addRate(Overview& overview, const std::string& from, const std::string& to, double tx, double rx)
{
    Overview::DataRate* rate = overview.mutable_network()->add_data_rates();
    rate->set_mac_address_from(from);
    rate->set_mac_address_to(to);
    rate->set_tx_rate(tx);
    rate->set_rx_rate(rx);
}

// Splits on whitespace, so table rows are compared whatever their column padding.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream words(line);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The line of `text` that contains `piece`, empty when none does.
std::string lineWith(const std::string& text, const std::string& piece)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(piece) != std::string::npos)
            return line;
    }
    return "";
}

plcnet::api::SetUserDeviceNameResponse renameResult(plcnet::api::SetUserDeviceNameResponse::Result result)
{
    plcnet::api::SetUserDeviceNameResponse response;
    response.set_result(result);
    return response;
}

TEST_F(ApiClientTest, RequestJsonTravelsAsTheBinaryRequestOnTheBinaryPath)
{
    // Answers with result SUCCESS, which the client must print as the JSON name.
    answer("SetUserDeviceName", renameResult(plcnet::api::SetUserDeviceNameResponse::SUCCESS));
    start("plcnetapi");
    const ClientRun result =
        run({"plcnetapi", "SetUserDeviceName", R"({"macAddress":"0011223344AA","userDeviceName":"Kitchen"})"});
    EXPECT_EQ(result.exitCode, exitSuccess) << result.err;
    ASSERT_EQ(seen.size(), 1u);
    // Protobuf wire form: tag 0x0a (field 1, length-delimited) and 12 bytes of MAC, then tag 0x12
    // (field 2) and 7 bytes of "Kitchen". The JSON on the command line is converted before
    // sending.
    EXPECT_EQ(seen[0].body, std::string("\x0a\x0c"
                                        "0011223344AA"
                                        "\x12\x07"
                                        "Kitchen"));
    // The client sends binary, not JSON, so the router hands the handler the binary body.
    EXPECT_FALSE(seen[0].json);
    // The binary answer is printed as compact JSON with a closing newline.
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
    // The last three cases expect an empty body: no request argument, "{ }" and "{}" all encode to
    // nothing. {"state":1} encodes like LED_OFF, so an enum may be given by its number.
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
        // answer() replaces the previous pass's handler, and each pass gets a server of its own,
        // reset at the end, so seen holds exactly this call.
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
    // With "-" the request JSON is read from the input. Only userDeviceName is set, so just tag
    // 0x12, length 4 and "Hall" are sent.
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
    // The compact output equals the daemons' own JSON of the same message.
    EXPECT_EQ(result.out, json(overview));
    const ClientRun pretty = run({"--pretty", "plcnetapi", "GetNetworkOverview"});
    // With --pretty, members are indented by one space.
    EXPECT_NE(pretty.out.find("\n \"network\": {"), std::string::npos) << pretty.out;
    EXPECT_EQ(pretty.out.back(), '\n');
}

TEST_F(ApiClientTest, EmptyAnswerPrintsEveryDefault)
{
    answer("UpdateFirmwareCheck", "");
    start("deviceapi");
    const ClientRun result = run({"deviceapi", "UpdateFirmwareCheck"});
    EXPECT_EQ(result.exitCode, exitSuccess);
    // An empty answer decodes to all defaults, and those are printed too: result 0 as
    // UPDATE_AVAILABLE, and newFirmwareVersion as the empty string.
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
    // A value is a success only where the endpoint lists it. UpdateFirmwareCheck accepts 1
    // (UPDATE_NOT_AVAILABLE), but UpdateFirmwareStart turns the same 1 into exitResult.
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
        // Result 0 is sent as no bytes, as protobuf leaves out default values, so the client must
        // read it as the default.
        if (c.resultValue != 0) {
            bytes = "\x08";
            unsigned value = static_cast<unsigned>(c.resultValue);
            // Base-128 varint: 255 gives 0xff (the low seven bits plus the continuation bit), then
            // 0x01, so the bytes are 08 ff 01; 7 gives 08 07.
            for (; value >= 0x80; value >>= 7)
                bytes += static_cast<char>((value & 0x7f) | 0x80);
            bytes += static_cast<char>(value);
        }
        answer(c.endpoint, bytes);
        start(c.api);
        // Endpoints with a request schema need one and get "{}"; the others refuse an extra
        // argument.
        const bool readsRequest = findEndpoint(c.api, c.endpoint)->request != nullptr;
        const ClientRun result = readsRequest ? run({c.api, c.endpoint, "{}"}) : run({c.api, c.endpoint});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.endpoint << " " << c.resultValue << " " << result.err;
        // A value unknown to the schema prints as a bare number, every other value as a quoted
        // enum name.
        const std::string printed = c.resultValue == 7 ? "\"result\":7" : std::string("\"") + c.printedResult + "\"";
        EXPECT_NE(result.out.find(printed), std::string::npos) << result.out;
        // Only failing results add a "failed: result" line to standard error.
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
    // Reports failure after writing a partial response; the last check expects the client to see
    // 500 Internal Server Error.
    glue.endpoints["SetUserDeviceName"] = {[](const std::string&, std::string& response, bool) {
                                               response = "partial";
                                               return false;
                                           },
                                           false,
                                           {}};
    answer("LedSettingsSet", "", true);
    answer("InterferenceMitigationProfileGet", "");
    // The endpoint is in the table but reports itself unavailable, and the client gets a bare 404.
    glue.endpoints["InterferenceMitigationProfileGet"].isAvailable = [] { return false; };
    // Digest user "admin" with password "s3cret" guards the protected LedSettingsSet.
    start("deviceapi", "admin", "s3cret");
    // NotchesGet is not in the table, giving the full 404 text. A wrong password and a wrong user
    // get the same refusal.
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
    // None of the refused calls reached a handler.
    EXPECT_TRUE(seen.empty());

    // A second server for plcnetapi, the api whose failing SetUserDeviceName handler gives the
    // 500; the first server served deviceapi only.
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
    // Binding to port 0 picks a free port. Once the socket is closed nothing listens there, so the
    // client's connection is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    port = std::to_string(ntohs(address.sin_port));
    const ClientRun result = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(result.exitCode, exitHttp);
    // For deviceapi the message names deviceEndpoint and the address it tried.
    EXPECT_NE(result.err.find("no answer from deviceEndpoint at 127.0.0.1:" + port), std::string::npos) << result.err;
}

TEST_F(ApiClientTest, SilentDaemonEndsInTheTimeOut)
{
    // Sleeps 2.5 s, longer than the one-second --timeout given to the client.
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
    // The error states the answer's size in bytes and the full message type it failed to decode.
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
    // -P gives the password on the command line; the next run gives it through the environment
    // argument instead.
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
    // state 1 encodes as field 1 varint: 08 01.
    EXPECT_EQ(seen[0].body, std::string("\x08\x01"));
    EXPECT_EQ(seen[1].body, std::string("\x08\x01"));
    // notchList is field 1 (0x0a) holding a 4-byte message: start 1 as 08 01 and end 2 as 10 02.
    EXPECT_EQ(seen[2].body, std::string("\x0a\x04\x08\x01\x10\x02", 6));
}

// A scratch folder with a throwaway certificate for 127.0.0.1 and localhost, made by openssl.
class ThrowawayCertificate {
public:
    ThrowawayCertificate()
    {
        // mkdtemp fills in the XXXXXX and creates the folder. On failure made stays false and the
        // destructor removes nothing.
        char pattern[] = "/tmp/plc-api-tls-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        directory = pattern;
        certificate = directory + "/cert.pem";
        key = directory + "/key.pem";
        made = runShell(
                   "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                   "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                   key + " -out " + certificate)
                   .status == 0;
    }
    ~ThrowawayCertificate()
    {
        // Removes the key, the certificate and anything tests wrote into the folder, such as the
        // daemon's password file and log.
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }
    ThrowawayCertificate(const ThrowawayCertificate&) = delete;
    ThrowawayCertificate& operator=(const ThrowawayCertificate&) = delete;

    // Returns empty text when the file cannot be opened.
    static std::string read(const std::string& path)
    {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    bool made = false;
    std::string directory;
    std::string certificate;
    std::string key;
};

TEST_F(ApiClientTest, HttpsHostsAreCheckedWithTheGivenCertificate)
{
    const ThrowawayCertificate tls;
    if (!tls.made)
        GTEST_SKIP() << "openssl could not make a certificate";
    // Filled before start(), which hands the texts to the server and so makes it serve HTTPS.
    httpsCertificate = ThrowawayCertificate::read(tls.certificate);
    httpsKey = ThrowawayCertificate::read(tls.key);
    device::api::LedSettingsGet led;
    led.set_state(device::api::LedSettingsGet::LED_OFF);
    answer("LedSettingsGet", led);
    answer("LedSettingsSet", "", true);
    start("deviceapi", "admin", "s3cret");

    const ClientRun trusted =
        run({"--host", "https://127.0.0.1", "--cacert", tls.certificate, "deviceapi", "LedSettingsGet"});
    EXPECT_EQ(trusted.exitCode, exitSuccess) << trusted.err;
    EXPECT_EQ(trusted.out, "{\"state\":\"LED_OFF\"}\n");
    // The certificate also names DNS localhost, so verification passes by name too, and the
    // protected call gets through with digest credentials.
    const ClientRun byName = run({"--host", "https://localhost", "--cacert", tls.certificate, "-U", "admin", "-P",
                                  "s3cret", "deviceapi", "LedSettingsSet", R"({"state":"LED_ON"})"});
    EXPECT_EQ(byName.exitCode, exitSuccess) << byName.err;
    // --insecure lets the call through without the certificate.
    const ClientRun anyCertificate = run({"--host", "https://127.0.0.1", "--insecure", "deviceapi", "LedSettingsGet"});
    EXPECT_EQ(anyCertificate.exitCode, exitSuccess) << anyCertificate.err;

    // Without --cacert the self-signed certificate fails verification, and the message offers both
    // ways out.
    const ClientRun untrusted = run({"--host", "https://127.0.0.1", "deviceapi", "LedSettingsGet"});
    EXPECT_EQ(untrusted.exitCode, exitHttp);
    EXPECT_NE(untrusted.err.find("(give the daemon's certificate with --cacert FILE, or --insecure"), std::string::npos)
        << untrusted.err;
    const ClientRun plain = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(plain.exitCode, exitHttp);
    EXPECT_NE(plain.err.find("serves HTTPS only: give the host as https://127.0.0.1"), std::string::npos) << plain.err;
    // Only the three successful calls reached handlers.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ApiClientTest, HttpsToADaemonStartedWithACertificate)
{
    // Uses the built daemon binary and skips when it is not there or not executable.
    const std::string program = testBuildDirectory() + "/device/deviceEndpoint";
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "deviceEndpoint not built";
    const ThrowawayCertificate tls;
    if (!tls.made)
        GTEST_SKIP() << "openssl could not make a certificate";
    const std::string passwordFile = tls.directory + "/password";
    // The password file is limited to owner read and write before the daemon is started on it.
    std::ofstream(passwordFile) << "s3cret\n";
    std::filesystem::permissions(passwordFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The daemon takes the free port, and the fixture's port points the client at it.
    port = std::to_string(freeLoopbackPort());
    ChildProcess daemon({program, "-p", port, "-s", tls.directory + "/no-bus.sock", "-U", "admin", "--password-file",
                         passwordFile, "--tls-cert", tls.certificate, "--tls-key", tls.key},
                        tls.directory + "/daemon.log");
    const std::vector<std::string> protectedCall = {
        "--host",         "https://127.0.0.1",    "--cacert", tls.certificate, "deviceapi",
        "LedSettingsSet", R"({"state":"LED_ON"})"};
    ClientRun refused;
    // Retries up to 100 times, 50 ms apart (about five seconds), while the client gets no answer
    // and the daemon still runs; any answer, or a daemon that exited, ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        refused = run(protectedCall);
        if (refused.err.find("no answer") == std::string::npos || !daemon.running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the daemon is still starting
    }
    EXPECT_EQ(refused.exitCode, exitHttp);
    EXPECT_NE(refused.err.find("401 Unauthorized: LedSettingsSet is protected"), std::string::npos) << refused.err;

    // With the password the call gets through TLS and the digest check to the handler: whatever it answers
    // without a bus, it is an answer.
    std::vector<std::string> authorised = {"-U", "admin", "-P", "s3cret"};
    authorised.insert(authorised.end(), protectedCall.begin(), protectedCall.end());
    const ClientRun answered = run(authorised);
    EXPECT_EQ(answered.err.find("no answer"), std::string::npos) << answered.err;
    EXPECT_EQ(answered.err.find("401"), std::string::npos) << answered.err;

    const ClientRun plain = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(plain.exitCode, exitHttp);
    EXPECT_NE(plain.err.find("serves HTTPS only"), std::string::npos) << plain.err;
}

struct ReasonCase {
    const char* api;
    const char* endpoint;
    std::string answer;
    int exitCode;
    std::string message;
};

TEST_F(ApiClientTest, FailuresShowTheDaemonsReason)
{
    const std::string unknownError("\x08\xff\x01", 3); // result UNKNOWN_ERROR (255)
    // The reason comes from an X-Failure-Reason header in any letter case, trimmed of surrounding
    // spaces, or from a JSON "reason" member. Where both exist, the header wins.
    const ReasonCase cases[] = {
        {"plcnetapi", "SetUserDeviceName",
         cannedAnswer("200 OK", "X-Failure-Reason: macAddress: \"12\" is not a MAC address\r\n", unknownError),
         exitResult,
         "plc-api: SetUserDeviceName failed: result UNKNOWN_ERROR; the daemon says: macAddress: \"12\" is not a MAC "
         "address\n"},
        {"deviceapi", "LedSettingsGet",
         cannedAnswer("503 Service Unavailable", "x-failure-reason:  ubus: no bus at /var/run/ubus.sock \r\n",
                      R"({"reason":"ubus: no bus at /var/run/ubus.sock"})"),
         exitHttp,
         "plc-api: 503 Service Unavailable: LedSettingsGet could not reach the service behind it; the daemon says: "
         "ubus: no bus at /var/run/ubus.sock\n"},
        // The JSON member alone will do, and the header wins over it.
        {"deviceapi", "NotchesGet",
         cannedAnswer("503 Service Unavailable", "", R"({"reason":"notch service missing"})"), exitHttp,
         "; the daemon says: notch service missing\n"},
        {"deviceapi", "NotchesGet",
         cannedAnswer("503 Service Unavailable", "X-FAILURE-REASON: from the header\r\n", R"({"reason":"body"})"),
         exitHttp, "; the daemon says: from the header\n"},
        {"deviceapi", "NotchesSet",
         cannedAnswer("400 Bad Request", "X-Failure-Reason: notchList[0].startFreqKhz: not a number\r\n", ""), exitHttp,
         "plc-api: 400 Bad Request: the daemon could not read the request to /deviceapi/v0/NotchesSet; the daemon "
         "says: notchList[0].startFreqKhz: not a number\n"},
        // A daemon that gives no reason yet.
        {"plcnetapi", "PairDeviceStart", cannedAnswer("200 OK", "", unknownError), exitResult,
         "plc-api: PairDeviceStart failed: result UNKNOWN_ERROR (the daemon gave no reason; its log may say more)\n"},
        {"deviceapi", "LedSettingsGet", cannedAnswer("503 Service Unavailable", "", "Service Unavailable"), exitHttp,
         "plc-api: 503 Service Unavailable: LedSettingsGet could not reach the service behind it\n"},
    };
    for (const ReasonCase& c : cases) {
        // A fresh canned server for each case, closed at the end of the pass.
        CannedHttpServer canned(c.answer);
        port = std::to_string(canned.port);
        const bool readsRequest = findEndpoint(c.api, c.endpoint)->request != nullptr;
        const ClientRun result = readsRequest ? run({c.api, c.endpoint, "{}"}) : run({c.api, c.endpoint});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.endpoint << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.endpoint << ": " << result.err;
    }

    // A reason is text from the network: control characters are replaced and a long one is cut.
    CannedHttpServer hostile(
        cannedAnswer("503 Service Unavailable", "X-Failure-Reason: \x1b[2J" + std::string(5000, 'x') + "\r\n", ""));
    port = std::to_string(hostile.port);
    const ClientRun result = run({"deviceapi", "LedSettingsGet"});
    EXPECT_EQ(result.exitCode, exitHttp);
    // The escape character must not reach the terminal.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    // The escape character is replaced by U+FFFD (bytes EF BF BD), while the printable rest is
    // kept.
    EXPECT_NE(result.err.find("the daemon says: \xEF\xBF\xBD[2Jxxx"), std::string::npos) << result.err;
    // The 5000-character reason is cut and ends with an ellipsis, keeping the whole error under
    // 1000 bytes.
    EXPECT_NE(result.err.find("x…\n"), std::string::npos);
    EXPECT_LT(result.err.size(), 1000u);
}

TEST_F(ApiClientTest, SlowCallShowsItIsStillWaitingAndEndsOnCtrlC)
{
    // note takes the place of the terminal; the handler holds back its answer until the client has
    // written to it, for at most 20 s.
    NoteSink note;
    std::ostream terminal(&note);
    // The answer comes once the client has shown that it waits.
    glue.endpoints["UpdateFirmwareCheck"] = {[&note](const std::string&, std::string& response, bool) {
                                                 note.waitForText(std::chrono::seconds(20));
                                                 response.clear();
                                                 return true;
                                             },
                                             false,
                                             {}};
    // A second sink for the call that gets stopped; its first note serves as the Ctrl-C signal
    // below.
    NoteSink stoppedNote;
    std::ostream stoppedTerminal(&stoppedNote);
    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool released = false;
    // Blocks until the test sets released, so the call is still waiting when the stop arrives; the
    // 20 s limit ends the wait if the test fails first.
    glue.endpoints["NotchesGet"] = {[&](const std::string&, std::string& response, bool) {
                                        std::unique_lock<std::mutex> lock(mutex);
                                        releasedChanged.wait_for(lock, std::chrono::seconds(20),
                                                                 [&] { return released; });
                                        response.clear();
                                        return true;
                                    },
                                    false,
                                    {}};
    start("deviceapi");

    // Only with progress set does the client write a waiting note.
    surroundings.progress = &terminal;
    const ClientRun slow = run({"deviceapi", "UpdateFirmwareCheck"});
    EXPECT_EQ(slow.exitCode, exitSuccess) << slow.err;
    EXPECT_EQ(slow.err, "");
    const std::string shown = note.taken();
    // The note starts with a carriage return and names the call it waits for.
    EXPECT_EQ(shown.rfind("\rplc-api: waiting for UpdateFirmwareCheck  ", 0), 0u) << shown;
    // \r\033[K moves to the start of the line and erases to its end.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the note is cleared at the end";

    // Ctrl-C while a call waits: the call ends at once and nothing is printed as an answer.
    surroundings.progress = &stoppedTerminal;
    // Reports Ctrl-C as soon as the client has written its waiting note.
    surroundings.stopRequested = [&stoppedNote] { return !stoppedNote.taken().empty(); };
    const ClientRun stopped = run({"deviceapi", "NotchesGet"});
    EXPECT_EQ(stopped.exitCode, exitInterrupted);
    // An interrupted call prints no answer.
    EXPECT_EQ(stopped.out, "");
    {
        // Releases the blocked handler so that the server's thread is not left waiting when the
        // fixture shuts it down.
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    releasedChanged.notify_all();
}

TEST_F(ApiClientTest, SlowCallWritesNoNoteIntoAPipe)
{
    // Runs the built binary so that its standard error is a pipe, not a terminal.
    const std::string program = testBuildDirectory() + "/tools/apiclient/plc-api";
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "plc-api not built";
    device::api::LedSettingsGet led;
    led.set_state(device::api::LedSettingsGet::LED_OFF);
    const std::string bytes = led.SerializeAsString();
    glue.endpoints["LedSettingsGet"] = {[bytes](const std::string&, std::string& response, bool) {
                                            // Long enough for the note a terminal would get.
                                            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                            response = bytes;
                                            return true;
                                        },
                                        false,
                                        {}};
    start("deviceapi");
    // 2>&1 folds standard error into the captured output, so any note would appear there.
    const ShellResult piped = runShell(program + " --host 127.0.0.1 --port " + port + " deviceapi LedSettingsGet 2>&1");
    EXPECT_EQ(piped.status, 0);
    // Only the answer appears, with no note despite the 1.5 s wait.
    EXPECT_EQ(piped.output, "{\"state\":\"LED_OFF\"}\n");
}

TEST_F(ApiClientTest, TableShowsNamesAddressesAndHostsAndRatesShowEveryPair)
{
    Overview overview;
    Overview::Device* office = addDevice(overview, "0000000000A1", true, "Office");
    office->set_ipv4_address("192.168.1.20");
    office->add_bridged_devices("02AA00000001");
    office->add_bridged_devices("02AA00000002");
    addDevice(overview, "0000000000B1", false, "", "");
    addDevice(overview, "0000000000B2", false, "Cellar");
    addRate(overview, "0000000000A1", "0000000000B1", 100, 90);
    addRate(overview, "0000000000A1", "0000000000B2", 50, 40);
    addRate(overview, "0000000000B1", "0000000000B2", 30, 25);
    answer("GetNetworkOverview", overview);
    start("plcnetapi");

    const ClientRun table = run({"plcnetapi", "GetNetworkOverview", "--table"});
    EXPECT_EQ(table.exitCode, exitSuccess) << table.err;
    // Cells are compared word by word, so column padding does not matter.
    EXPECT_EQ(wordsOf(lineWith(table.out, "ROLE")),
              (std::vector<std::string>{"ROLE", "VIA", "MAC", "TECHNOLOGY", "NAME", "NETWORK", "PRODUCT", "FIRMWARE",
                                        "IP", "TX", "RX", "HOSTS"}));
    // MAC addresses are printed with colons, GHN_SPIRIT as G.hn, and HOSTS counts Office's two
    // bridged devices.
    EXPECT_EQ(wordsOf(lineWith(table.out, "local")),
              (std::vector<std::string>{"local", "-", "00:00:00:00:00:A1", "G.hn", "Office", "Home", "-", "-",
                                        "192.168.1.20", "-", "-", "2"}));
    // No name, no network name, no address: a dash in each cell. TX is what the remote sends to its local adapter.
    EXPECT_EQ(wordsOf(lineWith(table.out, "00:00:00:00:00:B1  ")),
              (std::vector<std::string>{"remote", "00:00:00:00:00:A1", "00:00:00:00:00:B1", "G.hn", "-", "-", "-", "-",
                                        "-", "90.0", "100.0", "0"}));

    // --wide replaces the host count with the bridged addresses joined by commas; a device without
    // hosts gets a dash.
    const ClientRun wide = run({"plcnetapi", "GetNetworkOverview", "--table", "--wide"});
    EXPECT_EQ(wordsOf(lineWith(wide.out, "local")).back(), "02:AA:00:00:00:01,02:AA:00:00:00:02") << wide.out;
    EXPECT_EQ(wordsOf(lineWith(wide.out, "Cellar")).back(), "-") << wide.out;

    // --rates prints one line per rate entry, with the names of both ends.
    const ClientRun rates = run({"plcnetapi", "GetNetworkOverview", "--rates"});
    EXPECT_EQ(rates.exitCode, exitSuccess) << rates.err;
    EXPECT_EQ(wordsOf(rates.out.substr(0, rates.out.find('\n'))),
              (std::vector<std::string>{"FROM", "NAME", "TO", "NAME", "TX", "RX"}));
    EXPECT_EQ(wordsOf(lineWith(rates.out, "30.0")),
              (std::vector<std::string>{"00:00:00:00:00:B1", "-", "00:00:00:00:00:B2", "Cellar", "30.0", "25.0"}))
        << rates.out;
    // A header plus three rate lines gives four newlines.
    EXPECT_EQ(std::count(rates.out.begin(), rates.out.end(), '\n'), 4);
}

TEST_F(ApiClientTest, WatchPrintsTheTableThenWhatChanged)
{
    Overview first;
    addDevice(first, "0000000000A1", true, "Office");
    addDevice(first, "0000000000B1", false, "Kitchen");
    addDevice(first, "0000000000B2", false, "");
    addRate(first, "0000000000A1", "0000000000B1", 100, 90);
    addRate(first, "0000000000A1", "0000000000B2", 50, 50);
    Overview second;
    addDevice(second, "0000000000A1", true, "Office");
    addDevice(second, "0000000000B1", false, "Hall", "Flat");
    addDevice(second, "0000000000B3", false, "Garage");
    addRate(second, "0000000000A1", "0000000000B1", 70, 85); // tx down by 30 %, rx by 5.6 %
    addRate(second, "0000000000A1", "0000000000B3", 40, 40);
    const std::vector<std::string> answers = {first.SerializeAsString(), second.SerializeAsString()};
    std::size_t calls = 0;
    glue.endpoints["GetNetworkOverview"] = {[&](const std::string&, std::string& response, bool) {
                                                // The first call gets the first overview and every
                                                // later call the second, since min keeps the index
                                                // at the last answer.
                                                response = answers[std::min(calls++, answers.size() - 1)];
                                                return true;
                                            },
                                            false,
                                            {}};
    start("plcnetapi");
    std::vector<unsigned> pauses;
    // Records each pause instead of sleeping.
    surroundings.pause = [&pauses](unsigned seconds) { pauses.push_back(seconds); };

    const ClientRun watched = run({"--watch", "5", "--count", "3", "plcnetapi", "GetNetworkOverview"});
    EXPECT_EQ(watched.exitCode, exitSuccess) << watched.err;
    // --count 3 gives three overviews with two 5-second pauses between them.
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(pauses, (std::vector<unsigned>{5, 5}));
    // The first overview opens with a summary line showing the fixed time and the adapter count.
    EXPECT_EQ(watched.out.rfind("12:00:00 3 adapters\n", 0), 0u) << watched.out;
    EXPECT_NE(lineWith(watched.out, "Kitchen").find("00:00:00:00:00:B1"), std::string::npos) << watched.out;
    // The third overview equals the second: nothing more to say.
    const std::size_t changes = watched.out.find("12:00:00 came");
    ASSERT_NE(changes, std::string::npos) << watched.out;
    // The rx move from 90 to 85 (5.6 %) is not reported, while the 30 % tx drop is; the default
    // threshold therefore lies above 5.6 % and at most 30 %.
    EXPECT_EQ(watched.out.substr(changes),
              "12:00:00 came    remote 00:00:00:00:00:B3 \"Garage\" via 00:00:00:00:00:A1\n"
              "12:00:00 went    remote 00:00:00:00:00:B2 - via 00:00:00:00:00:A1\n"
              "12:00:00 name    00:00:00:00:00:B1 \"Kitchen\" -> \"Hall\"\n"
              "12:00:00 network 00:00:00:00:00:B1 \"Home\" -> \"Flat\"\n"
              "12:00:00 rate    00:00:00:00:00:A1 -> 00:00:00:00:00:B1 tx 100.0 -> 70.0 Mbit/s\n");

    // A lower threshold shows the smaller move too.
    calls = 0;
    // --rate-change 5 puts the threshold below 5.6 %, so the rx change is reported too.
    const ClientRun finer =
        run({"--watch", "5", "--count", "2", "--rate-change", "5", "plcnetapi", "GetNetworkOverview"});
    EXPECT_NE(finer.out.find("rate    00:00:00:00:00:A1 -> 00:00:00:00:00:B1 rx 90.0 -> 85.0 Mbit/s\n"),
              std::string::npos)
        << finer.out;

    // Ctrl-C during the pause ends the watch before the next overview.
    calls = 0;
    pauses.clear();
    // The stop is requested once the first pause has happened, so only one of the ten overviews is
    // fetched, and the watch still exits with success.
    surroundings.stopRequested = [&pauses] { return !pauses.empty(); };
    const ClientRun stopped = run({"--watch", "5", "--count", "10", "plcnetapi", "GetNetworkOverview"});
    EXPECT_EQ(stopped.exitCode, exitSuccess) << stopped.err;
    EXPECT_EQ(calls, 1u);
}

struct ServerAddressCase {
    const char* text;
    bool valid;
    const char* url; // of port 47912, or the port given in the text
};

TEST(ApiServerAddress, HostsWithSchemeAndPortBecomeTheBaseOfTheUrl)
{
    // Hosts without a scheme use http. The scheme is matched in any case and lowered, a trailing
    // slash is dropped, and IPv6 addresses get brackets. User info, paths, other schemes, bad
    // ports, spaces and newlines are refused.
    const ServerAddressCase cases[] = {
        {"localhost", true, "http://localhost:47912"},
        {"https://device.local", true, "https://device.local:47912"},
        {"HTTPS://device.local:8443/", true, "https://device.local:8443"},
        {"192.168.1.20:14791", true, "http://192.168.1.20:14791"},
        {"fe80::1", true, "http://[fe80::1]:47912"},
        {"https://[fe80::1]:443", true, "https://[fe80::1]:443"},
        {"[::1]", true, "http://[::1]:47912"},
        {"", false, ""},
        {"https://", false, ""},
        {"file:///etc/passwd", false, ""},
        {"device/path", false, ""},
        {"user@device", false, ""},
        {"device:99999", false, ""},
        {"device:", false, ""},
        {"[::1]x", false, ""},
        {"[]", false, ""},
        {"dev ice", false, ""},
        {"device\n", false, ""},
    };
    for (const ServerAddressCase& c : cases) {
        std::string error;
        const std::optional<ServerAddress> address = parseServerAddress(c.text, error);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        // A text without a port is checked against port 47912.
        if (address)
            EXPECT_EQ(baseUrl(*address, address->port.value_or(47912)), c.url) << c.text;
        else
            EXPECT_FALSE(error.empty()) << c.text;
    }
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
    // Every case must end with the usage exit code before anything is sent, which the check of
    // seen after the loop confirms.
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
        {{"--table", "--dot", "plcnetapi", "GetNetworkOverview"}, "give --dot alone"},
        {{"--rates", "--dot", "plcnetapi", "GetNetworkOverview"}, "give --dot alone"},
        {{"--wide", "plcnetapi", "GetNetworkOverview"}, "give it with --table or --watch"},
        {{"--rates", "deviceapi", "NotchesGet"}, "GetNetworkOverview only"},
        {{"--watch", "5", "deviceapi", "NotchesGet"}, "GetNetworkOverview only"},
        {{"--watch", "0", "plcnetapi", "GetNetworkOverview"}, "1 to 86400 seconds"},
        {{"--watch", "5", "--svg", "x.svg", "plcnetapi", "GetNetworkOverview"}, "goes with --wide only"},
        {{"--count", "2", "plcnetapi", "GetNetworkOverview"}, "go with --watch"},
        {{"--watch", "5", "--count", "0", "plcnetapi", "GetNetworkOverview"}, "1 or more overviews"},
        {{"--watch", "5", "--rate-change", "0", "plcnetapi", "GetNetworkOverview"}, "0.1 to 1000 per cent"},
        {{"--host", "ftp://device", "plcnetapi", "GetNetworkOverview"}, "only http:// and https://"},
        {{"--host", "https://user@device", "plcnetapi", "GetNetworkOverview"}, "is not a host name or address"},
        {{"--host", "device:0", "plcnetapi", "GetNetworkOverview"}, "the port must be 1 to 65535"},
        {{"--host", "https://device:8443", "plcnetapi", "GetNetworkOverview"}, "given twice"},
        {{"--cacert", "/etc/hostname", "plcnetapi", "GetNetworkOverview"}, "are for HTTPS: give the host as https://"},
        {{"--host", "https://device", "--cacert", "/no/such.pem", "plcnetapi", "GetNetworkOverview"},
         "cannot read the certificate file /no/such.pem"},
        {{"--host", "https://device", "--cacert", "/etc", "plcnetapi", "GetNetworkOverview"},
         "cannot read the certificate file /etc"},
        {{"--host", "https://device", "--cacert", "/etc/hostname", "--insecure", "plcnetapi", "GetNetworkOverview"},
         "give one of them"},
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
    // No start(): these runs never contact a server, so port stays "0".
    const ClientRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, exitSuccess);
    EXPECT_NE(help.out.find("Usage: plc-api"), std::string::npos);
    EXPECT_NE(help.out.find("PLC_API_PASSWORD"), std::string::npos);
    const ClientRun list = run({"--list"});
    EXPECT_EQ(list.exitCode, exitSuccess);
    // --list must name every endpoint in the catalogue.
    for (const ApiEndpoint& endpoint : apiEndpoints())
        EXPECT_NE(list.out.find(endpoint.name), std::string::npos) << endpoint.name;
    const ClientRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, exitSuccess);
    EXPECT_EQ(version.out, std::string("plc-api ") + projectVersion() + "\n");
}

TEST(ApiEndpointCatalog, SuccessValuesAreValuesOfTheResponsesResult)
{
    for (const ApiEndpoint& endpoint : apiEndpoints()) {
        // FindFieldByName returns null when the response has no field named result.
        const auto* result = endpoint.response->GetDescriptor()->FindFieldByName("result");
        // An endpoint lists success values exactly when its response has a result field, and each
        // listed name must be a value of that field's enum.
        EXPECT_EQ(result != nullptr, !endpoint.successResults.empty()) << endpoint.name;
        for (const std::string& value : endpoint.successResults) {
            ASSERT_NE(result, nullptr) << endpoint.name;
            EXPECT_NE(result->enum_type()->FindValueByName(value), nullptr) << endpoint.name << " " << value;
        }
        // Looking an endpoint up by its api and name must return this same catalogue entry.
        EXPECT_EQ(findEndpoint(endpoint.api, endpoint.name), &endpoint);
    }
}

} // namespace
