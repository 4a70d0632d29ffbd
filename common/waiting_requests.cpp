/*
 * Lets an HTTP request be answered later from any thread: the server thread either takes an answer
 * already stored or suspends the libmicrohttpd connection, and the completion stores the answer
 * and resumes the connection. Every WaitingAnswer points at a shared registry whose one mutex
 * orders completion, suspension, connection end and daemon stop against one another. The flags
 * answered, suspended and ended record which of these has happened, so whichever comes second sees
 * the first. release() answers each suspended request with 503 and makes later deferrals answer
 * 503 at once.
 */
#include "common/waiting_requests.h"

#include <microhttpd.h>

#include <mutex>
#include <set>

struct WaitingRegistry {
    // Guards every WaitingAnswer of the registry and the set of suspended ones. A connection is suspended and
    // resumed with it held, so a completion never resumes a connection the server is closing.
    std::mutex mutex;
    // Holds raw pointers; an entry leaves the set when it is resumed or forgotten, in complete,
    // release or forgetWaitingAnswer.
    std::set<WaitingAnswer*> suspended;
    // Set while the daemon stops: a stopping daemon must not be left with a suspended connection.
    bool refusing = false;
};

struct WaitingAnswer {
    std::shared_ptr<WaitingRegistry> registry;
    MHD_Connection* connection;
    bool suspended = false;
    bool answered = false;
    bool ended = false;
    DeferredAnswer answer;
};

namespace {

DeferredAnswer unavailable()
{
    return DeferredAnswer{MHD_HTTP_SERVICE_UNAVAILABLE,
                          AnswerText(std::string(), "the daemon is stopping", MHD_HTTP_SERVICE_UNAVAILABLE)};
}

void complete(WaitingAnswer& waiting, int status, AnswerText body)
{
    WaitingRegistry& registry = *waiting.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A completion after the connection ended, after release answered it, or a second completion
    // is dropped here.
    if (waiting.ended || waiting.answered)
        return;
    waiting.answer.status = status;
    waiting.answer.body = std::move(body);
    waiting.answered = true;
    // When the completion runs before answerOrSuspend, the answer is only stored, and
    // answerOrSuspend then returns it without suspending.
    if (waiting.suspended) {
        waiting.suspended = false;
        registry.suspended.erase(&waiting);
        MHD_resume_connection(waiting.connection);
    }
}

} // namespace

WaitingRequests::WaitingRequests() : registry(std::make_shared<WaitingRegistry>()) {}

std::shared_ptr<WaitingAnswer> WaitingRequests::add(MHD_Connection* connection)
{
    auto waiting = std::make_shared<WaitingAnswer>();
    waiting->registry = registry;
    waiting->connection = connection;
    return waiting;
}

void WaitingRequests::accept()
{
    std::lock_guard<std::mutex> lock(registry->mutex);
    registry->refusing = false;
}

void WaitingRequests::release()
{
    std::lock_guard<std::mutex> lock(registry->mutex);
    registry->refusing = true;
    for (WaitingAnswer* waiting : registry->suspended) {
        waiting->answer = unavailable();
        waiting->answered = true;
        waiting->suspended = false;
        MHD_resume_connection(waiting->connection);
    }
    registry->suspended.clear();
}

HttpCompletion completionOf(const std::shared_ptr<WaitingAnswer>& waiting)
{
    return [waiting](int status, AnswerText body) { complete(*waiting, status, std::move(body)); };
}

std::optional<DeferredAnswer> answerOrSuspend(WaitingAnswer& waiting)
{
    WaitingRegistry& registry = *waiting.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (waiting.answered)
        return std::move(waiting.answer);
    // While refusing, the request gets 503 at once and is marked ended, so its completion later
    // does nothing.
    if (registry.refusing) {
        waiting.ended = true;
        return unavailable();
    }
    waiting.suspended = true;
    registry.suspended.insert(&waiting);
    MHD_suspend_connection(waiting.connection);
    return std::nullopt;
}

DeferredAnswer takeAnswer(WaitingAnswer& waiting)
{
    std::lock_guard<std::mutex> lock(waiting.registry->mutex);
    waiting.ended = true;
    return std::move(waiting.answer);
}

void forgetWaitingAnswer(WaitingAnswer& waiting)
{
    WaitingRegistry& registry = *waiting.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    waiting.ended = true;
    if (waiting.suspended) {
        waiting.suspended = false;
        registry.suspended.erase(&waiting);
    }
}
