#pragma once
// Endpoints written against their message types. The adapter reads the request body as the endpoint's request
// message, hands it to a typed handler and writes the handler's answer in the format the request asked for. A
// body that does not read is logged at ERROR as the handler's and answered with the answer message's
// UNKNOWN_ERROR result; the handler is then not called.

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"

#include <functional>
#include <string>
#include <utility>

// Where a handler's log lines say they come from: its source file, its own name, and the line that
// registered it (taken where the site is written, so that a line number never belongs to another file).
struct HandlerSite {
    HandlerSite(const char* sourceFile, const char* handlerName, int sourceLine = __builtin_LINE())
        : file(sourceFile), function(handlerName), line(sourceLine)
    {}
    const char* file;
    const char* function;
    int line;
};

// A further test of a request that did read; it logs its own refusal under the handler's name.
using RequestScreen = bool (*)(const std::string& body, const google::protobuf::Message& request,
                               const char* handlerName);

// Hands a typed answer on; handlers that answer later keep it until then.
template <typename Answer>
using TypedReply = std::function<void(const Answer&)>;

// Reads `body` as the request message; false after logging the failure as the handler's.
template <typename Request>
bool readRequest(const std::string& body, Request& request, const HandlerSite& handler, RequestScreen screen = nullptr)
{
    if (!request.ParseFromString(body)) {
        logError.write("ERROR", handler.file, handler.line, handler.function, {{"event", "Protobuf parsing"}});
        return false;
    }
    return screen == nullptr || screen(body, request, handler.function);
}

// The answer to a request that was not read: every field at its default but the result.
template <typename Answer>
Answer unknownErrorAnswer()
{
    Answer answer;
    answer.set_result(Answer::UNKNOWN_ERROR);
    return answer;
}

// Serialises the answer in the format asked for and completes the request with it.
template <typename Answer>
TypedReply<Answer> serializingReply(bool json, EndpointCompletion done)
{
    return [json, done = std::move(done)](const Answer& answer) {
        std::string response;
        serializeMessage(answer, response, json);
        done(true, std::move(response));
    };
}

// An endpoint that answers at once with what `handle` returns for the request.
template <typename Glue, typename Request, typename Answer>
EndpointHandler typedEndpoint(Glue* glue, Answer (Glue::*handle)(const Request&), HandlerSite handler)
{
    return [glue, handle, handler](const std::string& body, std::string& response, bool json) {
        Request request;
        const Answer answer =
            readRequest(body, request, handler) ? (glue->*handle)(request) : unknownErrorAnswer<Answer>();
        serializeMessage(answer, response, json);
        return true;
    };
}
