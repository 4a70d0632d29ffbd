#pragma once
// Calls an endpoint of the glue as the HTTP server does and, when it answers later, runs the queued work as the
// main thread does. Returns the HTTP status (-1 when the deferred answer never came); the answer is in `response`.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include <string>

inline int callQueued(plcnetProtoGlue& glue, const std::string& name, const std::string& request,
                      std::string& response, bool json)
{
    int status = -1;
    const int immediate = call(glue, name, request, response, json, [&](int answerStatus, std::string body) {
        status = answerStatus;
        response = std::move(body);
    });
    if (immediate != httpDeferred)
        return immediate;
    glue.runQueuedWork();
    return status;
}
