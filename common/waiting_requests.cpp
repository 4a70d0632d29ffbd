#include "common/waiting_requests.h"

#include <microhttpd.h>

#include <mutex>
#include <set>

struct WaitingAnswer {
    MHD_Connection* connection;
    bool suspended = false;
    bool answered = false;
    bool ended = false;
    DeferredAnswer answer;
};

namespace {

// Guards every WaitingAnswer and the set of suspended ones. A connection is suspended and resumed with it held,
// so a completion never resumes a connection the server is closing.
std::mutex waitingMutex;
std::set<WaitingAnswer*> suspendedAnswers;
// Set while the daemon stops: a stopping daemon must not be left with a suspended connection.
bool refusing = false;

DeferredAnswer unavailable()
{
    return DeferredAnswer{MHD_HTTP_SERVICE_UNAVAILABLE, std::string()};
}

void complete(WaitingAnswer& waiting, int status, std::string body)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    if (waiting.ended || waiting.answered)
        return;
    waiting.answer.status = status;
    waiting.answer.body = std::move(body);
    waiting.answered = true;
    if (waiting.suspended) {
        waiting.suspended = false;
        suspendedAnswers.erase(&waiting);
        MHD_resume_connection(waiting.connection);
    }
}

} // namespace

std::shared_ptr<WaitingAnswer> makeWaitingAnswer(MHD_Connection* connection)
{
    auto waiting = std::make_shared<WaitingAnswer>();
    waiting->connection = connection;
    return waiting;
}

HttpCompletion completionOf(const std::shared_ptr<WaitingAnswer>& waiting)
{
    return [waiting](int status, std::string body) { complete(*waiting, status, std::move(body)); };
}

std::optional<DeferredAnswer> answerOrSuspend(WaitingAnswer& waiting)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    if (waiting.answered)
        return std::move(waiting.answer);
    if (refusing) {
        waiting.ended = true;
        return unavailable();
    }
    waiting.suspended = true;
    suspendedAnswers.insert(&waiting);
    MHD_suspend_connection(waiting.connection);
    return std::nullopt;
}

DeferredAnswer takeAnswer(WaitingAnswer& waiting)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    waiting.ended = true;
    return std::move(waiting.answer);
}

void forgetWaitingAnswer(WaitingAnswer& waiting)
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    waiting.ended = true;
    if (waiting.suspended) {
        waiting.suspended = false;
        suspendedAnswers.erase(&waiting);
    }
}

void acceptWaitingAnswers()
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    refusing = false;
}

void releaseWaitingAnswers()
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    refusing = true;
    for (WaitingAnswer* waiting : suspendedAnswers) {
        waiting->answer = unavailable();
        waiting->answered = true;
        waiting->suspended = false;
        MHD_resume_connection(waiting->connection);
    }
    suspendedAnswers.clear();
}
