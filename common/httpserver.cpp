#include "common/httpserver.h"

#include "common/logging.h"
#include "common/waiting_requests.h"

#include <microhttpd.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

std::string digestUser;
std::string digestPassword;
std::string digestRealm;
std::string digestHa1;

const char* const digestOpaque = "c3e81f07d2b94a6650fe17c8a2d93b4e0761c5da";

namespace {

constexpr unsigned nonceTimeoutSeconds = 300;
constexpr unsigned nonceTableSize = 4096;

RequestRouter requestRouter;
ProtectionTest protectionTest;

// Seed for the library's nonce generation, taken from the kernel at start-up.
std::array<unsigned char, 32> nonceSeed;

struct RequestState {
    HttpRequest request;
    bool bodyTooLarge = false;
    std::shared_ptr<WaitingAnswer> waiting; // set once the router has the request
};

bool authenticationConfigured()
{
    return !digestUser.empty() && (!digestPassword.empty() || !digestHa1.empty());
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::array<unsigned char, 16>> ha1Bytes(const std::string& text)
{
    std::array<unsigned char, 16> bytes{};
    if (text.size() != bytes.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

int checkDigest(MHD_Connection* connection)
{
    char* user = MHD_digest_auth_get_username(connection);
    int result = MHD_NO;
    if (user != nullptr && digestUser == user) {
        if (!digestPassword.empty()) {
            result = MHD_digest_auth_check2(connection, digestRealm.c_str(), user, digestPassword.c_str(),
                                            nonceTimeoutSeconds, MHD_DIGEST_ALG_MD5);
        } else if (const auto digest = ha1Bytes(digestHa1)) {
            result = MHD_digest_auth_check_digest2(connection, digestRealm.c_str(), user, digest->data(),
                                                   digest->size(), nonceTimeoutSeconds, MHD_DIGEST_ALG_MD5);
        }
    }
    if (user != nullptr)
        MHD_free(user);
    return result;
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

MHD_Result challenge(MHD_Connection* connection, int checkResult)
{
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    LOG_DEBUG({"event", "API endpoint is protected"}, {"error", "Authentication failed"});
    if (response == nullptr)
        return MHD_NO;
    const MHD_Result queued =
        MHD_queue_auth_fail_response2(connection, digestRealm.c_str(), digestOpaque, response,
                                      checkResult == MHD_INVALID_NONCE ? MHD_YES : MHD_NO, MHD_DIGEST_ALG_MD5);
    MHD_destroy_response(response);
    return queued;
}

std::optional<std::size_t> announcedBodySize(MHD_Connection* connection)
{
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length == nullptr)
        return std::nullopt;
    try {
        return static_cast<std::size_t>(std::stoull(length));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void logBodyTooLarge(const char* url)
{
    LOG_ERROR({"event", "Request body too large"}, {"URL", url}, {"limit", maximumRequestBodySize});
}

MHD_Result firstCall(MHD_Connection* connection, const char* url, const char* method, void** connectionState)
{
    if (authenticationConfigured() && protectionTest && protectionTest(url)) {
        const int checkResult = checkDigest(connection);
        if (checkResult == MHD_NO || checkResult == MHD_INVALID_NONCE)
            return challenge(connection, checkResult);
    }
    const auto announced = announcedBodySize(connection);
    if (announced && *announced > maximumRequestBodySize) {
        logBodyTooLarge(url);
        return queueText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "");
    }
    auto* state = new RequestState;
    state->request.url = url;
    state->request.method = method;
    if (const char* type =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
        state->request.contentType = type;
    *connectionState = state;
    return MHD_YES;
}

MHD_Result finalCall(MHD_Connection* connection, const char* url, void** connectionState)
{
    std::unique_ptr<RequestState> state(static_cast<RequestState*>(*connectionState));
    *connectionState = nullptr;
    if (state->bodyTooLarge) {
        logBodyTooLarge(url);
        return queueText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "");
    }
    if (!requestRouter)
        return queueText(connection, MHD_HTTP_OK, "");
    if (developerLogging)
        std::fputs(formatBodyDump(state->request.body).c_str(), stdout);
    std::string response;
    state->waiting = makeWaitingAnswer(connection);
    const int status = requestRouter(state->request, &response, completionOf(state->waiting));
    if (status != httpDeferred)
        return queueText(connection, static_cast<unsigned>(status), response);
    if (const auto answer = answerOrSuspend(*state->waiting))
        return queueText(connection, static_cast<unsigned>(answer->status), answer->body);
    // Suspended: the library calls again once the completion has resumed the connection.
    *connectionState = state.release();
    return MHD_YES;
}

MHD_Result resumedCall(MHD_Connection* connection, void** connectionState)
{
    std::unique_ptr<RequestState> state(static_cast<RequestState*>(*connectionState));
    *connectionState = nullptr;
    const DeferredAnswer answer = takeAnswer(*state->waiting);
    return queueText(connection, static_cast<unsigned>(answer.status), answer.body);
}

MHD_Result answer_to_connection(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                                const char* uploadData, size_t* uploadDataSize, void** connectionState)
{
    if (*connectionState == nullptr)
        return firstCall(connection, url, method, connectionState);
    auto* state = static_cast<RequestState*>(*connectionState);
    if (state->waiting)
        return resumedCall(connection, connectionState);
    if (*uploadDataSize != 0) {
        std::string& body = state->request.body;
        if (!state->bodyTooLarge && body.size() + *uploadDataSize <= maximumRequestBodySize)
            body.append(uploadData, *uploadDataSize);
        else {
            state->bodyTooLarge = true;
            body.clear();
            body.shrink_to_fit();
        }
        *uploadDataSize = 0;
        return MHD_YES;
    }
    return finalCall(connection, url, connectionState);
}

// Frees the state of a request that ended without its answer (client went away mid-upload, or the daemon stopped
// while it waited for a deferred answer).
void requestCompleted(void*, MHD_Connection*, void** connectionState, MHD_RequestTerminationCode)
{
    auto* state = static_cast<RequestState*>(*connectionState);
    if (state != nullptr && state->waiting)
        forgetWaitingAnswer(*state->waiting);
    delete state;
    *connectionState = nullptr;
}

// Connections open now. The limit is kept here rather than by the library alone: while suspended requests are
// allowed, the library stops accepting at its limit and lets further clients wait in the backlog, where they
// should be turned away at once.
std::atomic<unsigned> openConnections{0};

MHD_Result acceptBelowLimit(void*, const sockaddr*, socklen_t)
{
    return openConnections.load() < httpConnectionLimit ? MHD_YES : MHD_NO;
}

void countConnection(void*, MHD_Connection*, void**, MHD_ConnectionNotificationCode code)
{
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        ++openConnections;
    else
        --openConnections;
}

bool fillNonceSeed()
{
    std::size_t filled = 0;
    while (filled < nonceSeed.size()) {
        const ssize_t got = getrandom(nonceSeed.data() + filled, nonceSeed.size() - filled, 0);
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

void httpServer(MHD_Daemon** daemon, RequestRouter router, ProtectionTest isProtected, std::uint16_t port)
{
    requestRouter = std::move(router);
    protectionTest = std::move(isProtected);
    *daemon = nullptr;
    if (!fillNonceSeed()) {
        LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"error", "No random seed for digest nonces"});
        return;
    }
    acceptWaitingAnswers();
    openConnections = 0;
    *daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME, port, &acceptBelowLimit,
                               nullptr, &answer_to_connection, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted,
                               nullptr, MHD_OPTION_NOTIFY_CONNECTION, &countConnection, nullptr,
                               MHD_OPTION_DIGEST_AUTH_RANDOM, nonceSeed.size(), nonceSeed.data(),
                               MHD_OPTION_NONCE_NC_SIZE, nonceTableSize, MHD_OPTION_CONNECTION_TIMEOUT,
                               httpConnectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, httpConnectionLimit + 1,
                               MHD_OPTION_END);
    if (*daemon == nullptr) {
        LOG_ERROR({"event", "Starting microhttp daemon failed"});
        return;
    }
    LOG_INFO({"event", "Http server started"}, {"port", port});
    if (authenticationConfigured())
        LOG_DEBUG({"event", "API is protected"});
    else
        LOG_DEBUG({"event", "API is unprotected"});
}

void stopHttpServer(MHD_Daemon* daemon)
{
    if (daemon == nullptr)
        return;
    releaseWaitingAnswers();
    MHD_stop_daemon(daemon);
}

std::uint16_t boundPort(MHD_Daemon* daemon)
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info != nullptr ? info->port : 0;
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
