#include "common/httpserver.h"

#include "common/client_address.h"
#include "common/developer_body_dump.h"
#include "common/digest_auth.h"
#include "common/host_allow_list.h"
#include "common/logging.h"
#include "common/request_screening.h"
#include "common/slow_clients.h"
#include "common/tls_settings.h"
#include "common/waiting_requests.h"

#include <microhttpd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

// What the library's callbacks reach through their closure pointer.
struct HttpServerContext {
    HttpServerSettings settings;
    RequestRouter requestRouter;
    ProtectionTest protectionTest;
    std::unique_ptr<DigestAuthenticator> authenticator;
    HostAllowList hosts{{}};
    // Connections open now. The limit is kept here rather than by the library alone: while suspended requests
    // are allowed, the library stops accepting at its limit and lets further clients wait in the backlog, where
    // they should be turned away at once.
    std::atomic<unsigned> openConnections{0};
    WaitingRequests waiting;
    std::optional<SlowClientGuard> slowClients;
};

namespace {

struct RequestState {
    // Set from the request line, before the library has read the headers.
    std::string target; // as the client sent it, query included
    std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
    bool headScreened = false;
    HttpRequest request;
    // Set when the request is answered without the router; its body is then read and thrown away.
    std::optional<EarlyAnswer> earlyAnswer;
    std::size_t discarded = 0;
    bool isProtected = false;               // as the protection test said when the request arrived
    std::shared_ptr<WaitingAnswer> waiting; // set once the router has the request
};

// The library keeps each request's state in an untyped slot between its calls; these two move the ownership
// into the slot and back out of it.
void keepState(void** slot, std::unique_ptr<RequestState> state)
{
    *slot = state.release();
}

std::unique_ptr<RequestState> takeState(void** slot)
{
    std::unique_ptr<RequestState> state(static_cast<RequestState*>(*slot));
    *slot = nullptr;
    return state;
}

MHD_Result queueText(MHD_Connection* connection, unsigned status, const std::string& text)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// The library sends the deferred answer's own text and lets go of it when the response is done with; the
// answer may be shared with other requests, so it is never copied.
void releaseAnswerText(void* held)
{
    using Held = std::shared_ptr<const std::string>;
    const std::unique_ptr<Held> owned(static_cast<Held*>(held));
}

MHD_Result queueAnswer(MHD_Connection* connection, const DeferredAnswer& answer)
{
    if (!answer.body.shared())
        return queueText(connection, static_cast<unsigned>(answer.status), std::string());
    auto held = std::make_unique<std::shared_ptr<const std::string>>(answer.body.shared());
    const std::string& text = **held;
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        text.size(), const_cast<char*>(text.data()), &releaseAnswerText, held.get());
    if (response == nullptr)
        return MHD_NO;
    (void)held.release(); // owned by the response from now on
    if (!answer.body.failureReason().empty())
        MHD_add_response_header(response, failureReasonHeader, answer.body.failureReason().c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result queueEarlyAnswer(MHD_Connection* connection, const EarlyAnswer& answer)
{
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr)
        return MHD_NO;
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

// The library's URI log callback: runs once the request line is read and returns the request's state, which
// the library then keeps in the per-request slot.
void* rememberTarget(void*, const char* uri, MHD_Connection*)
{
    auto state = std::make_unique<RequestState>();
    state->target = uri != nullptr ? uri : "";
    return state.release();
}

const sockaddr* clientAddressOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info != nullptr ? info->client_addr : nullptr;
}

// The request log: one INFO line per answered request.
void logRequest(const HttpServerContext& server, MHD_Connection* connection, const RequestState& state, unsigned status)
{
    if (!server.settings.requestLog || !logInfo.enabled)
        return;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - state.arrived).count();
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.3f", static_cast<double>(micros) / 1000.0);
    const std::string client = clientAddressText(clientAddressOf(connection));
    LOG_INFO({"event", "Request"}, {"method", state.request.method.substr(0, 16)}, {"path", state.request.url},
             {"status", status}, {"ms", milliseconds}, {"client", client});
}

MHD_Result collectHeader(void* list, MHD_ValueKind, const char* name, const char* value)
{
    static_cast<HeaderList*>(list)->emplace_back(name, value != nullptr ? value : "");
    return MHD_YES;
}

RequestHead requestHead(const HttpServerContext& server, MHD_Connection* connection, const char* url,
                        const char* method, const char* version)
{
    RequestHead head{url,
                     method,
                     version,
                     {},
                     !server.settings.httpsCertificate.empty(),
                     server.protectionTest && server.protectionTest(url),
                     {},
                     clientAddressGroup(clientAddressOf(connection))};
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &head.headers);
    return head;
}

// What the slow-client guard keeps for the connection (set when the connection opened).
ClientConnection& clientOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return *static_cast<ClientConnection*>(info->socket_context);
}

MHD_Result refuseLateHead(MHD_Connection* connection, const char* url)
{
    LOG_WARNING({"event", "Slow client closed"}, {"reason", "head not complete in time"}, {"URL", url});
    return queueEarlyAnswer(connection, EarlyAnswer{MHD_HTTP_REQUEST_TIMEOUT, {{"Connection", "close"}}, true});
}

MHD_Result firstCall(HttpServerContext& server, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, void** connectionState)
{
    if (!server.slowClients->headArrived(clientOf(connection), SlowClientClock::now()))
        return refuseLateHead(connection, url);
    std::unique_ptr<RequestState> state = takeState(connectionState);
    if (state == nullptr)
        state = std::make_unique<RequestState>();
    state->headScreened = true;
    state->request.url = url;
    state->request.method = method;
    RequestHead head = requestHead(server, connection, url, method, version);
    head.target = state->target;
    state->earlyAnswer = screenRequest(head, server.hosts, *server.authenticator);
    if (state->earlyAnswer && state->earlyAnswer->beforeBody) {
        SlowClientGuard::serving(clientOf(connection));
        logRequest(server, connection, *state, state->earlyAnswer->status);
        return queueEarlyAnswer(connection, *state->earlyAnswer);
    }
    state->isProtected = head.isProtected;
    state->request.contentType = headerValue(head.headers, MHD_HTTP_HEADER_CONTENT_TYPE).value_or("");
    keepState(connectionState, std::move(state));
    return MHD_YES;
}

// Keeps the body of a request on its way to the router, or throws it away when the request is answered
// without the router; false when a thrown-away body exceeds what is read before closing the connection.
bool takeUpload(RequestState& state, const char* url, const char* data, std::size_t size)
{
    std::string& body = state.request.body;
    if (!state.earlyAnswer && body.size() + size > maximumRequestBodySize) {
        LOG_ERROR({"event", "Request body too large"}, {"URL", url}, {"limit", maximumRequestBodySize});
        state.earlyAnswer = EarlyAnswer{MHD_HTTP_CONTENT_TOO_LARGE, {{"Connection", "close"}}, false};
        state.discarded = body.size();
        body.clear();
        body.shrink_to_fit();
    }
    if (!state.earlyAnswer) {
        body.append(data, size);
        return true;
    }
    state.discarded += size;
    return state.discarded <= discardedBodyLimit;
}

MHD_Result finalCall(HttpServerContext& server, MHD_Connection* connection, void** connectionState)
{
    SlowClientGuard::serving(clientOf(connection));
    std::unique_ptr<RequestState> state = takeState(connectionState);
    if (state->earlyAnswer) {
        logRequest(server, connection, *state, state->earlyAnswer->status);
        return queueEarlyAnswer(connection, *state->earlyAnswer);
    }
    if (!server.requestRouter)
        return queueText(connection, MHD_HTTP_OK, "");
    const HttpRequest& request = state->request;
    if (developerLogging)
        std::fputs(developerBodyDump(request.body, state->isProtected).c_str(), stdout);
    std::string response;
    state->waiting = server.waiting.add(connection);
    const int status = server.requestRouter(request, &response, completionOf(state->waiting));
    if (status != httpDeferred) {
        logRequest(server, connection, *state, static_cast<unsigned>(status));
        return queueText(connection, static_cast<unsigned>(status), response);
    }
    if (const auto answer = answerOrSuspend(*state->waiting)) {
        logRequest(server, connection, *state, static_cast<unsigned>(answer->status));
        return queueAnswer(connection, *answer);
    }
    // Suspended: the library calls again once the completion has resumed the connection.
    keepState(connectionState, std::move(state));
    return MHD_YES;
}

MHD_Result resumedCall(const HttpServerContext& server, MHD_Connection* connection, void** connectionState)
{
    std::unique_ptr<RequestState> state = takeState(connectionState);
    const DeferredAnswer answer = takeAnswer(*state->waiting);
    logRequest(server, connection, *state, static_cast<unsigned>(answer.status));
    return queueAnswer(connection, answer);
}

MHD_Result serveCall(HttpServerContext& server, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* uploadData, size_t* uploadDataSize, void** connectionState)
{
    auto* state = static_cast<RequestState*>(*connectionState);
    if (state == nullptr || !state->headScreened)
        return firstCall(server, connection, url, method, version, connectionState);
    if (state->waiting)
        return resumedCall(server, connection, connectionState);
    if (*uploadDataSize != 0) {
        if (!server.slowClients->bodyArrived(clientOf(connection), *uploadDataSize, SlowClientClock::now()))
            return MHD_NO;
        const bool taken = takeUpload(*state, url, uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return taken ? MHD_YES : MHD_NO;
    }
    return finalCall(server, connection, connectionState);
}

MHD_Result answer_to_connection(void* serverContext, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, size_t* uploadDataSize,
                                void** connectionState)
{
    auto& server = *static_cast<HttpServerContext*>(serverContext);
    const MHD_Result result =
        serveCall(server, connection, url, method, version, uploadData, uploadDataSize, connectionState);
    server.slowClients->closeOverdue(SlowClientClock::now());
    return result;
}

// Frees the state of a request that ended without its answer (client went away mid-upload, or the daemon stopped
// while it waited for a deferred answer).
void requestCompleted(void*, MHD_Connection* connection, void** connectionState, MHD_RequestTerminationCode)
{
    SlowClientGuard::requestEnded(clientOf(connection), SlowClientClock::now());
    const std::unique_ptr<RequestState> state = takeState(connectionState);
    if (state != nullptr && state->waiting)
        forgetWaitingAnswer(*state->waiting);
}

// A newcomer is accepted while slots are free; when every slot is taken, it gets the slot of the connection that
// has waited longest for its request to arrive, so that slow clients cannot lock the others out.
MHD_Result acceptBelowLimit(void* serverContext, const sockaddr*, socklen_t)
{
    auto& server = *static_cast<HttpServerContext*>(serverContext);
    server.slowClients->closeOverdue(SlowClientClock::now());
    if (server.openConnections.load() - server.slowClients->closingCount() < httpConnectionLimit)
        return MHD_YES;
    return server.slowClients->evictLongestWaiting() ? MHD_YES : MHD_NO;
}

void countConnection(void* serverContext, MHD_Connection* connection, void** socketContext,
                     MHD_ConnectionNotificationCode code)
{
    auto& server = *static_cast<HttpServerContext*>(serverContext);
    const auto now = SlowClientClock::now();
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        ++server.openConnections;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        *socketContext = server.slowClients->opened(connection, info->connect_fd, now);
    } else {
        server.slowClients->closed(static_cast<ClientConnection*>(*socketContext));
        --server.openConnections;
    }
    server.slowClients->closeOverdue(now);
}

// Both daemons serve HTTPS only when a certificate and key were given (libmicrohttpd's TLS support).
unsigned tlsFlag(const HttpServerSettings& settings)
{
    return settings.httpsCertificate.empty() ? 0 : MHD_USE_TLS;
}

} // namespace

bool httpsBuiltIn()
{
    return PLC_WITH_TLS;
}

HttpServer::HttpServer(HttpServerSettings settings, RequestRouter router, ProtectionTest isProtected)
    : context(std::make_unique<HttpServerContext>())
{
    context->settings = std::move(settings);
    context->requestRouter = std::move(router);
    context->protectionTest = std::move(isProtected);
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::uint16_t port)
{
    stop();
    HttpServerContext& server = *context;
    const HttpServerSettings& settings = server.settings;
    server.authenticator = std::make_unique<DigestAuthenticator>(settings.digest);
    if (!server.authenticator->ready()) {
        LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"error", "No random key for digest nonces"});
        return false;
    }
    if (!httpsBuiltIn() && !settings.httpsCertificate.empty()) {
        LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"error", "HTTPS: built without TLS support"});
        return false;
    }
    server.hosts = HostAllowList::forThisMachine(settings.allowedHosts);
    server.slowClients.emplace(settings.httpsCertificate.empty());
    server.waiting.accept();
    server.openConnections = 0;
    errno = 0;
    // Empty when serving plain HTTP: the array then ends at once.
    MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings.httpsCertificate.c_str())},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings.httpsKey.c_str())},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(httpsPriorities)},
        {MHD_OPTION_END, 0, nullptr},
    };
    daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME | tlsFlag(settings), port,
                              &acceptBelowLimit, &server, &answer_to_connection, &server, MHD_OPTION_NOTIFY_COMPLETED,
                              &requestCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &countConnection, &server,
                              MHD_OPTION_CONNECTION_TIMEOUT, httpConnectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
                              httpConnectionLimit + 1, MHD_OPTION_PER_IP_CONNECTION_LIMIT, httpConnectionsPerClient,
                              MHD_OPTION_URI_LOG_CALLBACK, &rememberTarget, nullptr, MHD_OPTION_ARRAY,
                              settings.httpsCertificate.empty() ? tlsOptions + 3 : tlsOptions, MHD_OPTION_END);
    if (daemon == nullptr) {
        // The library leaves the failed call's errno (bind: address in use, permission denied) in place.
        const int error = errno;
        const std::string reason = error != 0 ? std::generic_category().message(error) : "unknown";
        LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"port", port}, {"reason", reason});
        return false;
    }
    LOG_INFO({"event", "Http server started"}, {"port", port});
    if (server.authenticator->configured())
        LOG_DEBUG({"event", "API is protected"});
    else
        LOG_DEBUG({"event", "API is unprotected"});
    return true;
}

void HttpServer::stop()
{
    if (daemon == nullptr)
        return;
    context->waiting.release();
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

std::uint16_t HttpServer::boundPort() const
{
    const MHD_DaemonInfo* info = daemon != nullptr ? MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info != nullptr ? info->port : 0;
}

unsigned HttpServer::currentConnections() const
{
    // The server's own count: cheap and safe to read from any thread, the server's own included.
    return daemon != nullptr ? context->openConnections.load() : 0;
}

std::string formatBodyDump(const std::string& body)
{
    std::string dump;
    char cell[24];
    for (std::size_t offset = 0; offset < body.size(); offset += 16) {
        std::snprintf(cell, sizeof cell, "0x%04lx: ", static_cast<unsigned long>(offset));
        dump += cell;
        for (std::size_t position = 0; position < 16; ++position) {
            const std::size_t index = offset + position;
            if (index < body.size())
                std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned char>(body[index]));
            else
                std::snprintf(cell, sizeof cell, "-- ");
            dump += cell;
            if (position % 4 == 3)
                dump += ' ';
        }
        dump += '"';
        for (std::size_t index = offset; index < body.size() && index < offset + 16; ++index) {
            const auto c = static_cast<unsigned char>(body[index]);
            dump += std::isprint(c) ? static_cast<char>(c) : '.';
        }
        dump += "\"\n";
    }
    return dump;
}
