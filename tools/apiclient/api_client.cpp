#include "tools/apiclient/api_client.h"

#include "common/command_line.h"
#include "common/version.h"
#include "tools/apiclient/endpoint_catalog.h"
#include "tools/apiclient/http_transport.h"
#include "tools/apiclient/message_codec.h"
#include "tools/apiclient/network_dot.h"
#include "tools/apiclient/network_svg.h"
#include "tools/apiclient/network_table.h"
#include "tools/apiclient/network_view.h"

#include "getnetworkoverview.pb.h"

#include <boost/program_options.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace po = boost::program_options;

namespace {

constexpr const char* usageLine = "Usage: plc-api [options] <api> <Endpoint> ['<request JSON>' | -]";

constexpr const char* helpIntroduction = R"(
Calls one endpoint of plcnetEndpoint (api "plcnetapi") or deviceEndpoint (api "deviceapi").
The request JSON (proto3 JSON mapping, e.g. {"macAddress":"00:11:22:33:44:55"}) is turned into the
endpoint's binary protobuf request ({} for every field at its default), "-" reads it from standard
input; endpoints that read no request take none. The binary answer is printed as JSON, the way the
daemons print it under /json.

With --user, the request carries HTTP digest authentication (needed by the protected endpoints). The
password comes from --password or, to keep it off the process list, from the environment variable
PLC_API_PASSWORD.

Exit status: 0 success; 1 bad command line or request (nothing sent); 2 no connection, an HTTP
error (401, 404, 500, ...) or an answer that does not decode; 3 the answer's result reports a
failure (the answer is printed all the same). --list shows every endpoint, its request skeleton and
the result values that count as success.

Examples:
  plc-api plcnetapi GetNetworkOverview --pretty
  plc-api plcnetapi GetNetworkOverview --table --svg network.svg
  plc-api plcnetapi SetUserDeviceName '{"macAddress":"0011223344AA","userDeviceName":"Kitchen"}'
  PLC_API_PASSWORD=secret plc-api -U admin deviceapi LedSettingsSet '{"state":"LED_OFF"}'
)";

struct ClientOptions {
    std::string host = "localhost";
    PortNumber port;
    bool portGiven = false;
    std::string user;
    std::optional<std::string> password;
    unsigned timeoutSeconds = 30;
    bool pretty = false;
    bool table = false;
    bool dot = false;
    std::optional<std::string> svgFile;
    std::string api;
    std::string endpoint;
    std::optional<std::string> request;
};

po::options_description describeOptions(ClientOptions& options, std::string& password)
{
    po::options_description description("Allowed options");
    description.add_options()("help,h", "print this help")("list", "list the endpoints of both APIs")(
        "version", "print program name and version")(
        "host", po::value<std::string>(&options.host)->default_value("localhost"), "daemon's host name or address")(
        "port,p", po::value<PortNumber>(&options.port),
        "daemon's HTTP port (default: 47912 for plcnetapi, "
        "14791 for deviceapi)")("user,U", po::value<std::string>(&options.user), "user for digest authentication")(
        "password,P", po::value<std::string>(&password), "password for digest authentication")(
        "timeout,t", po::value<unsigned>(&options.timeoutSeconds)->default_value(30),
        "seconds to wait for the answer (1 to 3600)")("pretty", po::bool_switch(&options.pretty),
                                                      "indent the JSON answer")(
        "table", po::bool_switch(&options.table), "GetNetworkOverview: print a table, one line per adapter")(
        "svg", po::value<std::string>(), "GetNetworkOverview: write a map of the network to this SVG file")(
        "dot", po::bool_switch(&options.dot), "GetNetworkOverview: print the network as a Graphviz DOT graph");
    return description;
}

po::options_description hiddenArguments()
{
    po::options_description hidden;
    hidden.add_options()("api", po::value<std::string>())("endpoint", po::value<std::string>())(
        "request", po::value<std::string>());
    return hidden;
}

void printList(std::ostream& out)
{
    for (const char* api : {"plcnetapi", "deviceapi"}) {
        out << api << " (" << serverProgram(api) << ", port " << defaultPort(api) << "):\n";
        for (const ApiEndpoint& endpoint : apiEndpoints()) {
            if (api != std::string(endpoint.api))
                continue;
            out << "  " << std::left << std::setw(34) << endpoint.name
                << "request: " << (endpoint.request ? requestTemplate(endpoint) : "none") << "\n"
                << "  " << std::setw(34) << ""
                << "answer:  " << endpoint.response->GetDescriptor()->full_name();
            if (!endpoint.successResults.empty()) {
                out << ", success:";
                for (const std::string& value : endpoint.successResults)
                    out << ' ' << value;
            }
            out << "\n";
        }
    }
}

void listEndpointNames(const std::string& api, std::ostream& err)
{
    err << "endpoints of " << api << ":";
    for (const ApiEndpoint& endpoint : apiEndpoints()) {
        if (api == endpoint.api)
            err << ' ' << endpoint.name;
    }
    err << "\n";
}

// A host name or address only: nothing that would change the rest of the URL.
bool isPlainHost(const std::string& host)
{
    if (host.empty())
        return false;
    for (const char c : host) {
        if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c == 0x7f)
            return false;
    }
    return true;
}

std::string urlFor(const ClientOptions& options, std::uint16_t port)
{
    const bool bareIpv6 = options.host.find(':') != std::string::npos && options.host.front() != '[';
    const std::string host = bareIpv6 ? "[" + options.host + "]" : options.host;
    return "http://" + host + ":" + std::to_string(port) + "/" + options.api + "/v0/" + options.endpoint;
}

// Parses the command line; an exit status when the program must stop here.
std::optional<int> parseArguments(int argc, const char* const* argv, ClientOptions& options, std::ostream& out,
                                  std::ostream& err)
{
    std::string password;
    const po::options_description visible = describeOptions(options, password);
    po::options_description all;
    all.add(visible).add(hiddenArguments());
    po::positional_options_description positional;
    positional.add("api", 1).add("endpoint", 1).add("request", 1);
    po::variables_map variables;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), variables);
        po::notify(variables);
    } catch (const std::exception& error) {
        err << "plc-api: " << error.what() << "\n" << usageLine << "\n(plc-api --help for more)\n";
        return exitUsage;
    }
    if (variables.count("help")) {
        out << usageLine << "\n" << helpIntroduction << "\n" << visible << "\n";
        return exitSuccess;
    }
    if (variables.count("version")) {
        out << versionLine(argc > 0 ? argv[0] : nullptr) << "\n";
        return exitSuccess;
    }
    if (variables.count("list")) {
        printList(out);
        return exitSuccess;
    }
    if (!variables.count("api") || !variables.count("endpoint")) {
        err << "plc-api: name the api and the endpoint\n" << usageLine << "\n(plc-api --help for more)\n";
        return exitUsage;
    }
    options.api = variables["api"].as<std::string>();
    options.endpoint = variables["endpoint"].as<std::string>();
    if (variables.count("request"))
        options.request = variables["request"].as<std::string>();
    if (variables.count("password"))
        options.password = password;
    if (variables.count("svg"))
        options.svgFile = variables["svg"].as<std::string>();
    options.portGiven = variables.count("port") != 0;
    return std::nullopt;
}

std::optional<int> checkOptions(const ClientOptions& options, std::ostream& err)
{
    if (!isKnownApi(options.api)) {
        err << "plc-api: unknown api \"" << options.api << "\" (plcnetapi or deviceapi)\n";
        return exitUsage;
    }
    if (findEndpoint(options.api, options.endpoint) == nullptr) {
        err << "plc-api: " << options.api << " has no endpoint \"" << options.endpoint << "\"\n";
        listEndpointNames(options.api, err);
        return exitUsage;
    }
    if (!isPlainHost(options.host)) {
        err << "plc-api: \"" << options.host << "\" is not a host name or address\n";
        return exitUsage;
    }
    if (options.timeoutSeconds < 1 || options.timeoutSeconds > 3600) {
        err << "plc-api: the time-out must be 1 to 3600 seconds\n";
        return exitUsage;
    }
    const bool picture = options.table || options.dot || options.svgFile;
    if (picture && (options.api != "plcnetapi" || options.endpoint != "GetNetworkOverview")) {
        err << "plc-api: --table, --svg and --dot show the answer of plcnetapi GetNetworkOverview only\n";
        return exitUsage;
    }
    if (options.table && options.dot) {
        err << "plc-api: --table and --dot both print to standard output; give one of them\n";
        return exitUsage;
    }
    if (options.password && options.user.empty()) {
        err << "plc-api: a password needs a user (--user)\n";
        return exitUsage;
    }
    return std::nullopt;
}

std::optional<DigestCredentials> credentialsFor(const ClientOptions& options, const char* passwordFromEnvironment)
{
    if (options.user.empty())
        return std::nullopt;
    if (options.password)
        return DigestCredentials{options.user, *options.password};
    if (passwordFromEnvironment != nullptr)
        return DigestCredentials{options.user, passwordFromEnvironment};
    return std::nullopt;
}

std::string describeStatus(long status, const ClientOptions& options, bool withCredentials)
{
    const std::string where = "/" + options.api + "/v0/" + options.endpoint;
    switch (status) {
    case 401:
        return withCredentials ? "401 Unauthorized: the daemon refused the user name or password"
                               : "401 Unauthorized: " + options.endpoint + " is protected; give --user and a password";
    case 404:
        return "404 Not Found: the daemon has no endpoint " + where +
               " (unknown to it, or not available on this device)";
    case 413:
        return "413 Payload Too Large: the daemon refused a request body of this size";
    case 500:
        return "500 Internal Server Error: the endpoint " + where + " reported an internal failure";
    default:
        return "HTTP status " + std::to_string(status) + " from " + where;
    }
}

// The overview as a table, a DOT graph and/or an SVG file instead of its JSON.
int showNetwork(const ClientOptions& options, const google::protobuf::Message& answer, std::ostream& out,
                std::ostream& err)
{
    plcnet::api::GetNetworkOverview overview;
    overview.CopyFrom(answer);
    const std::vector<LocalGroupView> groups = networkView(overview);
    if (options.table)
        out << networkTable(groups);
    if (options.dot)
        out << networkDot(groups);
    if (options.svgFile) {
        std::ofstream file(*options.svgFile, std::ios::binary | std::ios::trunc);
        file << networkSvg(groups);
        file.close();
        if (!file) {
            err << "plc-api: cannot write " << *options.svgFile << "\n";
            return exitUsage;
        }
    }
    return exitSuccess;
}

int callEndpoint(const ClientOptions& options, const ApiEndpoint& endpoint, const std::string& body,
                 const std::optional<DigestCredentials>& credentials, std::ostream& out, std::ostream& err)
{
    const std::uint16_t port = options.portGiven ? options.port.value : defaultPort(options.api);
    HttpPost post{urlFor(options, port), body, credentials, static_cast<long>(options.timeoutSeconds) * 1000};
    const HttpAnswer answer = postRequest(post);
    if (!answer.transportError.empty()) {
        err << "plc-api: no answer from " << serverProgram(options.api) << " at " << options.host << ":" << port << ": "
            << answer.transportError << "\n";
        return exitHttp;
    }
    if (answer.status != 200) {
        err << "plc-api: " << describeStatus(answer.status, options, credentials.has_value()) << "\n";
        return exitHttp;
    }
    const auto message = decodeAnswer(endpoint, answer.body);
    if (!message) {
        err << "plc-api: the answer (" << answer.body.size() << " bytes) is not a valid "
            << endpoint.response->GetDescriptor()->full_name() << "\n";
        return exitHttp;
    }
    if (options.table || options.dot || options.svgFile)
        return showNetwork(options, *message, out, err);
    // The answer goes out before a failure note on standard error, so that both keep their order in one stream.
    out << answerJson(*message, options.pretty) << std::flush;
    if (const auto failed = failedResult(endpoint, *message)) {
        err << "plc-api: " << endpoint.name << " failed: result " << *failed << "\n";
        return exitResult;
    }
    return exitSuccess;
}

} // namespace

int runApiClient(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
                 const char* passwordFromEnvironment)
{
    ClientOptions options;
    if (const auto stop = parseArguments(argc, argv, options, out, err))
        return *stop;
    if (const auto stop = checkOptions(options, err))
        return *stop;
    const ApiEndpoint& endpoint = *findEndpoint(options.api, options.endpoint);

    std::optional<std::string> requestJson = options.request;
    if (requestJson && *requestJson == "-")
        requestJson = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string body;
    std::string error;
    if (!encodeRequest(endpoint, requestJson, body, error)) {
        err << "plc-api: " << error << "\n";
        return exitUsage;
    }
    const auto credentials = credentialsFor(options, passwordFromEnvironment);
    if (!options.user.empty() && !credentials) {
        err << "plc-api: --user needs a password (--password or PLC_API_PASSWORD)\n";
        return exitUsage;
    }
    return callEndpoint(options, endpoint, body, credentials, out, err);
}
