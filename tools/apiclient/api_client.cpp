/*
 * Implements the plc-api command line client. parseArguments fills a ClientOptions, then
 * checkOptions validates it and resolves the server address. runApiClient then turns the request
 * JSON into the endpoint's protobuf body and works out the digest credentials. call posts the body
 * and turns the HTTP answer into a decoded message or an exit status that has already been
 * reported. callEndpoint prints a single answer as JSON or in the overview's other forms, and
 * watchNetwork repeats the call and prints changes. The progress stream, Ctrl-C, pausing, the
 * clock and the environment password all come from ClientSurroundings, which the code uses instead
 * of the process itself.
 */
#include "tools/apiclient/api_client.h"

#include "common/command_line.h"
#include "common/version.h"
#include "tools/apiclient/endpoint_catalog.h"
#include "tools/apiclient/http_transport.h"
#include "tools/apiclient/message_codec.h"
#include "tools/apiclient/display_text.h"
#include "tools/apiclient/network_changes.h"
#include "tools/apiclient/network_dot.h"
#include "tools/apiclient/network_rates.h"
#include "tools/apiclient/network_svg.h"
#include "tools/apiclient/network_table.h"
#include "tools/apiclient/network_view.h"
#include "tools/apiclient/server_address.h"

#include "getnetworkoverview.pb.h"

#include <boost/program_options.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <json/json.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace po = boost::program_options;

namespace {

// Printed after every command line error and at the top of --help.
constexpr const char* usageLine = "Usage: plc-api [options] <api> <Endpoint> ['<request JSON>' | -]";

constexpr const char* helpIntroduction = R"(
Calls one endpoint of plcnetEndpoint (api "plcnetapi") or deviceEndpoint (api "deviceapi").
The request JSON (proto3 JSON mapping, e.g. {"macAddress":"00:11:22:33:44:55"}) is turned into the
endpoint's binary protobuf request ({} for every field at its default), "-" reads it from standard
input; endpoints that read no request take none. The binary answer is printed as JSON, the way the
daemons print it under /json.

With --user, the request carries HTTP digest authentication (needed by the protected endpoints). The
password comes from --password or, to keep it off the process list, from the environment variable
PLC_API_PASSWORD. A daemon that serves HTTPS is named https://HOST; its certificate is checked against
the system's authorities or --cacert FILE (--insecure skips the check).

A failure is reported on standard error with the reason the daemon gives for it. Exit status: 0
success; 1 bad command line or request (nothing sent); 2 no connection, an HTTP error (401, 404, 500,
503, ...) or an answer that does not decode; 3 the answer's result reports a failure (the answer is
printed all the same); 130 stopped with Ctrl-C while waiting. --list shows every endpoint, its request
skeleton and the result values that count as success.

Examples:
  plc-api plcnetapi GetNetworkOverview --pretty
  plc-api plcnetapi GetNetworkOverview --table --svg network.svg
  plc-api plcnetapi GetNetworkOverview --watch 10
  plc-api --host https://device.local --cacert device.crt deviceapi LedSettingsGet
  plc-api plcnetapi SetUserDeviceName '{"macAddress":"0011223344AA","userDeviceName":"Kitchen"}'
  PLC_API_PASSWORD=secret plc-api -U admin deviceapi LedSettingsSet '{"state":"LED_OFF"}'
)";

// Filled in stages: parseArguments sets the values taken from the command line and the *Given
// flags, and checkServer sets `server`. The flags exist because several options have defaults that
// cannot be told apart from a value the user gave.
struct ClientOptions {
    std::string host = "localhost";
    // Read only when portGiven is true.
    PortNumber port;
    bool portGiven = false;
    std::string user;
    std::optional<std::string> password;
    unsigned timeoutSeconds = 60;
    std::string caFile;
    bool insecure = false;
    bool pretty = false;
    bool table = false;
    bool wide = false;
    bool rates = false;
    bool dot = false;
    unsigned watchSeconds = 0; // 0: one call, no watching
    unsigned watchCount = 0;   // 0: until Ctrl-C
    double ratePercent = 20;
    std::optional<std::string> svgFile;
    std::string api;
    std::string endpoint;
    std::optional<std::string> request;
    bool watching = false;
    bool countGiven = false;
    bool rateChangeGiven = false;
    // Stays default-constructed until checkServer succeeds, so portFor and urlFor need
    // checkOptions to have run.
    ServerAddress server; // from `host`
};

// The password goes to a separate string, which parseArguments copies into options.password only
// when the option was given. An empty --password "" is then still a given password. --svg has no
// target for the same reason and is read from the variables map.
po::options_description describeOptions(ClientOptions& options, std::string& password)
{
    po::options_description description("Allowed options");
    auto add = description.add_options();
    add("help,h", "print this help");
    add("list", "list the endpoints of both APIs");
    add("version", "print program name and version");
    add("host", po::value<std::string>(&options.host)->default_value("localhost"),
        "daemon's host name or address; https://HOST for a daemon that serves HTTPS, HOST:PORT for a port");
    add("port,p", po::value<PortNumber>(&options.port),
        "daemon's HTTP port (default: 47912 for plcnetapi, 14791 for deviceapi)");
    add("cacert", po::value<std::string>(&options.caFile),
        "HTTPS: trust the certificates in this PEM file (e.g. the daemon's own self-signed one)");
    add("insecure", po::bool_switch(&options.insecure), "HTTPS: accept any certificate (no protection from impostors)");
    add("user,U", po::value<std::string>(&options.user), "user for digest authentication");
    add("password,P", po::value<std::string>(&password), "password for digest authentication");
    add("timeout,t", po::value<unsigned>(&options.timeoutSeconds)->default_value(60),
        "seconds to wait for the answer (1 to 3600); the default covers the slowest action");
    add("pretty", po::bool_switch(&options.pretty), "indent the JSON answer");
    add("table", po::bool_switch(&options.table), "GetNetworkOverview: print a table, one line per adapter");
    add("wide", po::bool_switch(&options.wide),
        "with --table or --watch: list the bridged hosts, not only their count");
    add("rates", po::bool_switch(&options.rates), "GetNetworkOverview: print every rate, between remotes too");
    add("svg", po::value<std::string>(), "GetNetworkOverview: write a map of the network to this SVG file");
    add("dot", po::bool_switch(&options.dot), "GetNetworkOverview: print the network as a Graphviz DOT graph");
    add("watch", po::value<unsigned>(&options.watchSeconds),
        "GetNetworkOverview: ask again every this many seconds (1 to 86400) and print what changed; Ctrl-C ends");
    add("count", po::value<unsigned>(&options.watchCount), "with --watch: end after this many overviews");
    add("rate-change", po::value<double>(&options.ratePercent)->default_value(20),
        "with --watch: show a rate that moved by at least this many per cent (0.1 to 1000)");
    return description;
}

// The three positional words are registered as options so the parser can take them, but they are
// kept out of `visible`, so --help does not list them.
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
            // std::left stays set while setw applies only to the next output. Each endpoint
            // therefore takes two lines: the name padded to 34 columns with the request template
            // or "none", then 34 blanks and the answer's message type with any success results.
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

// The port comes from --port first, then from a port given in --host, then from the API's default.
// checkServer refuses a --host port and a --port that differ.
std::uint16_t portFor(const ClientOptions& options)
{
    if (options.portGiven)
        return options.port.value;
    return options.server.port ? *options.server.port : defaultPort(options.api);
}

std::string urlFor(const ClientOptions& options)
{
    return baseUrl(options.server, portFor(options)) + "/" + options.api + "/v0/" + options.endpoint;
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
    // The first three bare words become api, endpoint and request in that order. A fourth makes
    // the parser throw, which ends up as the usage error below.
    positional.add("api", 1).add("endpoint", 1).add("request", 1);
    po::variables_map variables;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), variables);
        po::notify(variables);
    } catch (const std::exception& error) {
        err << "plc-api: " << error.what() << "\n" << usageLine << "\n(plc-api --help for more)\n";
        return exitUsage;
    }
    // Help, version and list are checked in this order before the api is required, so any of them
    // works without the positional words and the first one wins.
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
    options.watching = variables.count("watch") != 0;
    options.countGiven = variables.count("count") != 0;
    // rate-change has a default value, so count() would always be 1. defaulted() tells whether the
    // user gave it.
    options.rateChangeGiven = !variables["rate-change"].defaulted();
    return std::nullopt;
}

std::optional<int> checkServer(ClientOptions& options, std::ostream& err)
{
    std::string error;
    // options.server is set before the other checks because the error messages below print it in
    // its HTTPS form.
    const std::optional<ServerAddress> server = parseServerAddress(options.host, error);
    if (!server) {
        err << "plc-api: " << error << "\n";
        return exitUsage;
    }
    options.server = *server;
    // Only a conflict is refused: --host h:47912 together with --port 47912 is accepted.
    if (server->port && options.portGiven && *server->port != options.port.value) {
        err << "plc-api: the port is given twice, in --host and --port; give it once\n";
        return exitUsage;
    }
    if (!server->https && (options.insecure || !options.caFile.empty())) {
        ServerAddress https = *server;
        https.https = true;
        err << "plc-api: --cacert and --insecure are for HTTPS: give the host as " << hostText(https) << "\n";
        return exitUsage;
    }
    if (options.insecure && !options.caFile.empty()) {
        err << "plc-api: --cacert checks the certificate, --insecure does not: give one of them\n";
        return exitUsage;
    }
    std::error_code ignored;
    // Worked out even for an empty caFile, without throwing, because of the error_code overload. A
    // directory or an unreadable file counts as not readable.
    const bool readable = std::filesystem::is_regular_file(options.caFile, ignored) && std::ifstream(options.caFile);
    if (!options.caFile.empty() && !readable) {
        err << "plc-api: cannot read the certificate file " << options.caFile << "\n";
        return exitUsage;
    }
    return std::nullopt;
}

// The overview's other forms: table, rates, map, graph and watching.
std::optional<int> checkOverviewOptions(const ClientOptions& options, std::ostream& err)
{
    // picture is true as soon as any of the overview's other forms is asked for.
    const bool overview = options.api == "plcnetapi" && options.endpoint == "GetNetworkOverview";
    const bool picture = options.table || options.rates || options.dot || options.svgFile || options.watching;
    const auto refuse = [&err](const std::string& message) {
        err << "plc-api: " << message << "\n";
        return std::optional<int>(exitUsage);
    };
    // The checks run in this order, and only the first one that fails is reported.
    if (picture && !overview)
        return refuse(
            "--table, --rates, --svg, --dot and --watch show the answer of plcnetapi GetNetworkOverview only");
    if (options.dot && (options.table || options.rates))
        return refuse("--dot and --table or --rates all print to standard output; give --dot alone");
    if (options.wide && !options.table && !options.watching)
        return refuse("--wide widens the table: give it with --table or --watch");
    if (options.watching && (options.dot || options.svgFile || options.rates))
        return refuse("--watch prints a table and then the changes; it goes with --wide only");
    if (options.watching && (options.watchSeconds < 1 || options.watchSeconds > 86400))
        return refuse("--watch takes 1 to 86400 seconds");
    if ((options.countGiven || options.rateChangeGiven) && !options.watching)
        return refuse("--count and --rate-change go with --watch");
    if (options.countGiven && options.watchCount < 1)
        return refuse("--count takes 1 or more overviews");
    // Always checked, even without --watch, and the default 20 passes. The negated form also
    // refuses NaN, for which both comparisons are false.
    if (!(options.ratePercent >= 0.1 && options.ratePercent <= 1000))
        return refuse("--rate-change takes 0.1 to 1000 per cent");
    return std::nullopt;
}

std::optional<int> checkOptions(ClientOptions& options, std::ostream& err)
{
    if (!isKnownApi(options.api)) {
        err << "plc-api: unknown api \"" << options.api << "\" (plcnetapi or deviceapi)\n";
        return exitUsage;
    }
    // Finding the endpoint here is what lets runApiClient dereference findEndpoint without another
    // check.
    if (findEndpoint(options.api, options.endpoint) == nullptr) {
        err << "plc-api: " << options.api << " has no endpoint \"" << options.endpoint << "\"\n";
        listEndpointNames(options.api, err);
        return exitUsage;
    }
    // The server checks come before the time-out and overview checks, so a bad --host is reported
    // first.
    if (const auto stop = checkServer(options, err))
        return stop;
    if (options.timeoutSeconds < 1 || options.timeoutSeconds > 3600) {
        err << "plc-api: the time-out must be 1 to 3600 seconds\n";
        return exitUsage;
    }
    if (const auto stop = checkOverviewOptions(options, err))
        return stop;
    if (options.password && options.user.empty()) {
        err << "plc-api: a password needs a user (--user)\n";
        return exitUsage;
    }
    return std::nullopt;
}

// An explicit --password wins over the environment variable. With a user but no password from
// either source it returns nullopt, which runApiClient reports as a usage error.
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
    case 400:
        return "400 Bad Request: the daemon could not read the request to " + where;
    case 401:
        // withCredentials chooses between a refused login and a protected endpoint called without
        // any login.
        return withCredentials ? "401 Unauthorized: the daemon refused the user name or password"
                               : "401 Unauthorized: " + options.endpoint + " is protected; give --user and a password";
    case 404:
        return "404 Not Found: the daemon has no endpoint " + where +
               " (unknown to it, or not available on this device)";
    case 413:
        return "413 Payload Too Large: the daemon refused a request body of this size";
    case 500:
        return "500 Internal Server Error: the endpoint " + where + " reported an internal failure";
    case 503:
        return "503 Service Unavailable: " + options.endpoint + " could not reach the service behind it";
    default:
        return "HTTP status " + std::to_string(status) + " from " + where;
    }
}

// Why the daemon says the call failed: its "X-Failure-Reason" header, or else the "reason" member of an answer
// that is a JSON object. Made printable and cut to a sensible length: it comes from the network.
std::string failureReason(const HttpAnswer& answer)
{
    // The header wins. The body is parsed only when there is no header reason and the body starts
    // with '{', so a binary protobuf answer is normally not tried as JSON.
    std::string reason = answer.failureReason;
    if (reason.empty() && !answer.body.empty() && answer.body.front() == '{') {
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        if (reader->parse(answer.body.data(), answer.body.data() + answer.body.size(), &value, nullptr) &&
            value.isObject() && value["reason"].isString())
            reason = value["reason"].asString();
    }
    return fitToWidth(printableText(reason), 400);
}

std::string withReason(const std::string& failure, const std::string& reason)
{
    return reason.empty() ? failure : failure + "; the daemon says: " + reason;
}

// A result that names the fault (END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY) is reason enough. A generic one
// (UNKNOWN_ERROR, or a number the schema does not know) without a reason comes from a daemon that gives none:
// point to its log.
std::string failedResultText(const std::string& endpoint, const std::string& result, const std::string& reason)
{
    const std::string failure = endpoint + " failed: result " + result;
    // Example: result "UNKNOWN_ERROR" or "7" with no reason gives "Name failed: result 7 (the
    // daemon gave no reason; its log may say more)". A named result such as
    // END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY with no reason gives just the first part.
    const bool generic =
        result == "UNKNOWN_ERROR" || (!result.empty() && std::isdigit(static_cast<unsigned char>(result[0])) != 0);
    if (reason.empty() && generic)
        return failure + " (the daemon gave no reason; its log may say more)";
    return withReason(failure, reason);
}

// Draws "waiting for Endpoint  5 s |" on a terminal while a call takes longer than a second, the spinner turning
// at each update (libcurl reports progress at least once a second), and clears it again.
class WaitingNote {
public:
    // A null terminal turns every update and clear into nothing, because `shown` can then never
    // become true.
    WaitingNote(std::ostream* terminal, std::string endpoint) : out(terminal), name(std::move(endpoint)) {}
    ~WaitingNote() { clear(); }
    WaitingNote(const WaitingNote&) = delete;
    WaitingNote& operator=(const WaitingNote&) = delete;

    void update(double elapsedSeconds)
    {
        // Nothing is drawn before 1 s, and after that at most every 0.25 s. Calls at 1.0, 1.1 and
        // 1.3 s draw at 1.0 and 1.3 only.
        if (out == nullptr || elapsedSeconds < 1 || (shown && elapsedSeconds < lastShown + 0.25))
            return;
        static constexpr char spinner[] = {'|', '/', '-', '\\'};
        *out << "\rplc-api: waiting for " << name << "  " << static_cast<unsigned>(elapsedSeconds) << " s "
             << spinner[turns++ % 4] << std::flush;
        shown = true;
        lastShown = elapsedSeconds;
    }
    // Takes the note off the line, before anything else is written there.
    void clear()
    {
        // "\r\033[K" goes back to the start of the line and erases it to the end with the ANSI
        // erase-line sequence.
        if (shown)
            *out << "\r\033[K" << std::flush;
        shown = false;
    }

private:
    std::ostream* out; // the terminal, null when there is none
    std::string name;  // of the endpoint
    bool shown = false;
    double lastShown = 0;
    std::size_t turns = 0;
};

// One call that came back with a decoded answer, or the exit status of one that did not (already reported).
struct CallOutcome {
    int exitCode = exitSuccess;
    std::unique_ptr<google::protobuf::Message> message;
    // Kept for a 200 answer too, so callEndpoint can add the daemon's reason to a failed-result
    // note.
    std::string reason;
};

std::string transportHint(const ClientOptions& options, const HttpAnswer& answer)
{
    // An empty reply over plain HTTP leads to the hint to use the HTTPS form of the host.
    if (answer.emptyReply && !options.server.https) {
        ServerAddress https = options.server;
        https.https = true;
        return " (a daemon started with --tls-cert serves HTTPS only: give the host as " + hostText(https) + ")";
    }
    if (answer.certificateRejected)
        return " (give the daemon's certificate with --cacert FILE, or --insecure to skip the check)";
    return "";
}

CallOutcome call(const ClientOptions& options, const ApiEndpoint& endpoint, const std::string& body,
                 const std::optional<DigestCredentials>& credentials, std::ostream& err,
                 const ClientSurroundings& surroundings)
{
    // The destructor also clears the note, so it is taken off the line on every return path.
    WaitingNote note(surroundings.progress, options.endpoint);
    HttpPost post{urlFor(options),
                  body,
                  credentials,
                  static_cast<long>(options.timeoutSeconds) * 1000,
                  TlsChecks{options.caFile, options.insecure},
                  [&note, &surroundings](double elapsed) {
                      note.update(elapsed);
                      // The progress callback updates the note and returns false once a stop has
                      // been requested.
                      return !surroundings.stopRequested();
                  }};
    const HttpAnswer answer = postRequest(post);
    // Cleared before any error is written, so the message does not share a line with the note.
    note.clear();
    CallOutcome outcome;
    // A call stopped by Ctrl-C prints nothing and leaves the message empty.
    if (answer.stopped) {
        outcome.exitCode = exitInterrupted;
        return outcome;
    }
    if (!answer.transportError.empty()) {
        err << "plc-api: no answer from " << serverProgram(options.api) << " at " << options.server.host << ":"
            << portFor(options) << ": " << answer.transportError << transportHint(options, answer) << "\n";
        outcome.exitCode = exitHttp;
        return outcome;
    }
    // Taken before the status check, so both the HTTP error and a later failed result can quote
    // it.
    outcome.reason = failureReason(answer);
    if (answer.status != 200) {
        err << "plc-api: "
            << withReason(describeStatus(answer.status, options, credentials.has_value()), outcome.reason) << "\n";
        outcome.exitCode = exitHttp;
        return outcome;
    }
    outcome.message = decodeAnswer(endpoint, answer.body);
    if (!outcome.message) {
        err << "plc-api: the answer (" << answer.body.size() << " bytes) is not a valid "
            << endpoint.response->GetDescriptor()->full_name() << "\n";
        outcome.exitCode = exitHttp;
    }
    return outcome;
}

// CopyFrom needs the answer to be a GetNetworkOverview. checkOverviewOptions allows the overview
// forms and --watch for that endpoint only.
plcnet::api::GetNetworkOverview overviewOf(const google::protobuf::Message& answer)
{
    plcnet::api::GetNetworkOverview overview;
    overview.CopyFrom(answer);
    return overview;
}

// The overview as a table, rates, a DOT graph and/or an SVG file instead of its JSON.
int showNetwork(const ClientOptions& options, const google::protobuf::Message& answer, std::ostream& out,
                std::ostream& err)
{
    const plcnet::api::GetNetworkOverview overview = overviewOf(answer);
    const std::vector<LocalGroupView> groups = networkView(overview);
    if (options.table)
        out << networkTable(groups, options.wide);
    if (options.rates)
        out << (options.table ? "\n" : "") << networkRates(overview);
    if (options.dot)
        out << networkDot(groups);
    if (options.svgFile) {
        std::ofstream file(*options.svgFile, std::ios::binary | std::ios::trunc);
        file << networkSvg(groups);
        file.close();
        // Checked after close, so an error that shows up only when the file is flushed is caught
        // as well. The answer's result is not checked on this path, so the exit status is 0 unless
        // the SVG cannot be written.
        if (!file) {
            err << "plc-api: cannot write " << *options.svgFile << "\n";
            return exitUsage;
        }
    }
    return exitSuccess;
}

std::string adapterCount(const plcnet::api::GetNetworkOverview& overview)
{
    const int adapters = overview.network().devices_size();
    // Gives "1 adapter" for one and, for example, "3 adapters" or "0 adapters" otherwise.
    return std::to_string(adapters) + (adapters == 1 ? " adapter" : " adapters");
}

// Asks for the overview again and again: the first answer as a table, later ones as the lines of what changed,
// each stamped with the time of day. Ends after --count overviews or at Ctrl-C; the exit status is that of the
// last overview asked for.
int watchNetwork(const ClientOptions& options, const ApiEndpoint& endpoint,
                 const std::optional<DigestCredentials>& credentials, std::ostream& out, std::ostream& err,
                 const ClientSurroundings& surroundings)
{
    std::optional<plcnet::api::GetNetworkOverview> last;
    int exitCode = exitSuccess;
    // watchCount 0 loops until stopped. With --count 3 there are rounds 0, 1 and 2, with a pause
    // before round 1 and before round 2.
    for (unsigned round = 0; options.watchCount == 0 || round < options.watchCount; ++round) {
        if (round != 0)
            surroundings.pause(options.watchSeconds);
        // Checked after the pause, so a Ctrl-C during the pause ends the loop before another call.
        if (surroundings.stopRequested())
            break;
        // Sends an empty body, not the body that runApiClient encoded.
        CallOutcome outcome = call(options, endpoint, "", credentials, err, surroundings);
        if (outcome.exitCode == exitInterrupted)
            break;
        // A failed round sets the exit status but leaves `last` as it was, so the next good
        // overview is compared with the last good one.
        exitCode = outcome.exitCode;
        if (!outcome.message)
            continue;
        const plcnet::api::GetNetworkOverview overview = overviewOf(*outcome.message);
        const std::string now = surroundings.timeOfDay();
        // The first good overview prints the adapter count and the full table; each later one
        // prints only the lines networkChanges returns, each with the same time stamp.
        if (!last) {
            out << now << " " << adapterCount(overview) << "\n" << networkTable(networkView(overview), options.wide);
        } else {
            for (const std::string& change : networkChanges(*last, overview, options.ratePercent))
                out << now << " " << change << "\n";
        }
        out << std::flush;
        last = overview;
    }
    return exitCode;
}

int callEndpoint(const ClientOptions& options, const ApiEndpoint& endpoint, const std::string& body,
                 const std::optional<DigestCredentials>& credentials, std::ostream& out, std::ostream& err,
                 const ClientSurroundings& surroundings)
{
    const CallOutcome outcome = call(options, endpoint, body, credentials, err, surroundings);
    if (!outcome.message)
        return outcome.exitCode;
    // The overview forms replace the JSON output, and the result is not checked against the
    // success values on this path.
    if (options.table || options.rates || options.dot || options.svgFile)
        return showNetwork(options, *outcome.message, out, err);
    // The answer goes out before a failure note on standard error, so that both keep their order in one stream.
    out << answerJson(*outcome.message, options.pretty) << std::flush;
    // A failed result still returns exit status 3 after the answer was printed.
    if (const auto failed = failedResult(endpoint, *outcome.message)) {
        err << "plc-api: " << failedResultText(endpoint.name, *failed, outcome.reason) << "\n";
        return exitResult;
    }
    return exitSuccess;
}

} // namespace

int runApiClient(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
                 const ClientSurroundings& surroundings)
{
    ClientOptions options;
    // Either check may end the program with its status before anything is read or sent.
    if (const auto stop = parseArguments(argc, argv, options, out, err))
        return *stop;
    if (const auto stop = checkOptions(options, err))
        return *stop;
    const ApiEndpoint& endpoint = *findEndpoint(options.api, options.endpoint);

    std::optional<std::string> requestJson = options.request;
    // "-" reads all of standard input as the request. With no request word, encodeRequest gets
    // nullopt.
    if (requestJson && *requestJson == "-")
        requestJson = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string body;
    std::string error;
    if (!encodeRequest(endpoint, requestJson, body, error)) {
        err << "plc-api: " << error << "\n";
        return exitUsage;
    }
    // Checked after encoding, so a bad request is reported before a missing password.
    const auto credentials = credentialsFor(options, surroundings.passwordFromEnvironment);
    if (!options.user.empty() && !credentials) {
        err << "plc-api: --user needs a password (--password or PLC_API_PASSWORD)\n";
        return exitUsage;
    }
    // Watching goes to watchNetwork, which makes its own calls and ignores the encoded body.
    if (options.watching)
        return watchNetwork(options, endpoint, credentials, out, err, surroundings);
    return callEndpoint(options, endpoint, body, credentials, out, err, surroundings);
}
