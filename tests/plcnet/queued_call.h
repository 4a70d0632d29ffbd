#pragma once
// Calls an endpoint of the glue as the HTTP server does and, when it answers later, runs the queued work as the
// main thread does. Returns the HTTP status (-1 when the deferred answer never came); the answer is in `response`.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include <string>

// `start` hands the completion to the glue and returns the immediate status. `reason`, when given, gets the
// answer's X-Failure-Reason.
template <typename Start>
int answerQueued(plcnetProtoGlue& glue, std::string& response, Start start, std::string* reason = nullptr)
{
    int status = -1;
    const int immediate = start([&](int answerStatus, AnswerText body) {
        status = answerStatus;
        response = body.str();
        if (reason != nullptr)
            *reason = body.failureReason();
    });
    if (immediate != httpDeferred)
        return immediate;
    glue.runQueuedWork();
    return status;
}

inline int callQueued(plcnetProtoGlue& glue, const std::string& name, const std::string& request, std::string& response,
                      bool json, std::string* reason = nullptr)
{
    return answerQueued(
        glue, response,
        [&](const HttpCompletion& complete) { return call(glue, name, request, response, json, complete); }, reason);
}

// The same for a whole request routed as the HTTP server routes it.
inline int routeQueued(plcnetProtoGlue& glue, const HttpRequest& request, std::string& response)
{
    return answerQueued(glue, response, [&](const HttpCompletion& complete) {
        return routeRequest(glue, "plcnetapi", request, &response, complete);
    });
}
