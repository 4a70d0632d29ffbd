#pragma once
// Requests whose answer comes later: the server thread suspends their connection and serves the others; the
// completion, called from any thread, stores the answer and resumes the connection. A request whose connection
// ended meanwhile (or whose server stopped) turns its completion into a no-op.

#include "common/answer_text.h"
#include "common/httpserver.h"

#include <memory>
#include <optional>
#include <string>

struct MHD_Connection;

struct WaitingAnswer;

struct DeferredAnswer {
    int status = 0;
    AnswerText body;
};

struct WaitingRegistry;

// The deferred requests of one server. Each request and its completion keep the registry alive, so a completion
// may run after the server is gone.
class WaitingRequests {
public:
    WaitingRequests();

    // A request on `connection` that may be answered later; its completion holds it alive.
    std::shared_ptr<WaitingAnswer> add(MHD_Connection* connection);
    // When the daemon starts: deferred requests may wait again.
    void accept();
    // Before the daemon stops: every suspended request is given a 503 and resumed, requests deferred from now on
    // are answered 503 at once, and later completions do nothing.
    void release();

private:
    std::shared_ptr<WaitingRegistry> registry;
};

HttpCompletion completionOf(const std::shared_ptr<WaitingAnswer>& waiting);
// After the router deferred: takes the answer if the completion already ran, otherwise suspends the connection
// (nullopt) until it runs.
std::optional<DeferredAnswer> answerOrSuspend(WaitingAnswer& waiting);
// Called again after the resumption: the stored answer.
DeferredAnswer takeAnswer(WaitingAnswer& waiting);
// The connection ended: a later completion does nothing.
void forgetWaitingAnswer(WaitingAnswer& waiting);
