#pragma once
// Endpoints written against their message types. The adapter reads the request body as the endpoint's request
// message, hands it to a typed handler and writes the handler's answer in the format the request asked for. A
// body that does not read is logged at ERROR as the handler's and answered with the answer message's
// UNKNOWN_ERROR result and the reason; the handler is then not called.

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "common/protoglue/failure_answer.h"
#include "common/protoglue/undecodable_body.h"

#include <functional>
#include <optional>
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

// A further test of a request that did read; it logs its own refusal under the handler's name and gives the
// reason for the client.
using RequestScreen = std::optional<std::string> (*)(const std::string& body, const google::protobuf::Message& request,
                                                     const char* handlerName);

// A handler's answer and, when it reports a failure, why (see failure_answer.h). A failure whose status is not
// 200 has no content: only the reason is sent, never the message.
template <typename Answer>
struct TypedAnswer {
    Answer message;
    std::string failureReason = {}; // empty: the answer reports no failure
    int status = 200;
};

// Hands a typed answer on; handlers that answer later keep it until then.
template <typename Answer>
using TypedReply = std::function<void(const TypedAnswer<Answer>&)>;

// Reads `body` as the request message; when it does not read, logs that as the handler's and returns why.
template <typename Request>
std::optional<std::string> unreadRequest(const std::string& body, Request& request, const HandlerSite& handler,
                                         RequestScreen screen = nullptr)
{
    if (!request.ParseFromString(body)) {
        const std::string reason = unreadJsonReason(body).value_or(undecodableReason(body, *request.GetDescriptor()));
        logError.write("ERROR", handler.file, handler.line, handler.function,
                       {{"event", "Protobuf parsing"}, {"reason", reason}});
        return reason;
    }
    return screen == nullptr ? std::nullopt : screen(body, request, handler.function);
}

// The answer to a request that was not read: every field at its default but the result.
template <typename Answer>
TypedAnswer<Answer> unknownErrorAnswer(const std::string& reason)
{
    TypedAnswer<Answer> answer{Answer(), reason};
    answer.message.set_result(Answer::UNKNOWN_ERROR);
    return answer;
}

// The answer's text in the format asked for, with its reason when it reports a failure.
template <typename Answer>
AnswerText answerText(const TypedAnswer<Answer>& answer, bool json)
{
    if (answer.status != 200 && !answer.failureReason.empty())
        return contentlessFailure(answer.failureReason, json, answer.status);
    return reasonedAnswer(answer.message, answer.failureReason, json);
}

// Serialises the answer in the format asked for and completes the request with it.
template <typename Answer>
TypedReply<Answer> serializingReply(bool json, EndpointCompletion done)
{
    return [json, done = std::move(done)](const TypedAnswer<Answer>& answer) { done(true, answerText(answer, json)); };
}

// An endpoint that answers with what `handle` returns for the request, at once on the thread that calls it.
template <typename Glue, typename Request, typename Answer>
DeferredEndpointHandler typedEndpoint(Glue* glue, TypedAnswer<Answer> (Glue::*handle)(const Request&),
                                      HandlerSite handler)
{
    return [glue, handle, handler](const std::string& body, bool json, const EndpointCompletion& done) {
        Request request;
        const std::optional<std::string> unread = unreadRequest(body, request, handler);
        const TypedAnswer<Answer> answer = unread ? unknownErrorAnswer<Answer>(*unread) : (glue->*handle)(request);
        serializingReply<Answer>(json, done)(answer);
    };
}
