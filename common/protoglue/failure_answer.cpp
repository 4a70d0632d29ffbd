#include "common/protoglue/failure_answer.h"

#include "common/protoglue/common_protoglue.h"

#include <google/protobuf/message.h>

namespace {

// The member "reason" as JSON text; the reason holds printable ASCII only, so only quote and backslash need an
// escape.
std::string reasonMember(const std::string& reason)
{
    std::string member = "\"reason\":\"";
    for (const char c : reason) {
        if (c == '"' || c == '\\')
            member += '\\';
        member += c;
    }
    return member + '"';
}

// Adds the member to a compact JSON object text that ends with "}" and one newline.
std::string withReasonMember(std::string json, const std::string& reason)
{
    const std::size_t close = json.rfind('}');
    if (close == std::string::npos)
        return "{" + reasonMember(reason) + "}\n";
    const bool empty = json.find_first_not_of(" \n", json.find('{') + 1) == close;
    json.replace(close, std::string::npos, (empty ? "" : ",") + reasonMember(reason) + "}\n");
    return json;
}

} // namespace

std::string failureReasonText(const std::string& reason)
{
    std::string text = reason.substr(0, maxFailureReasonLength);
    for (char& c : text) {
        if (c < ' ' || c > '~')
            c = '?';
    }
    return text;
}

AnswerText reasonedAnswer(const google::protobuf::Message& message, const std::string& reason, bool json, int status)
{
    std::string text;
    serializeMessage(message, text, json);
    if (reason.empty())
        return AnswerText(std::move(text));
    const std::string why = failureReasonText(reason);
    return AnswerText(json ? withReasonMember(std::move(text), why) : std::move(text), why, status);
}

AnswerText contentlessFailure(const std::string& reason, bool json, int status)
{
    const std::string why = failureReasonText(reason);
    return AnswerText(json ? "{" + reasonMember(why) + "}\n" : std::string(), why, status);
}
