// Answers that report a failure: the reason in the header and, for JSON, as the last member "reason"; the reason
// text made safe for a header line; and the router's own refusals with their reasons.

#include "common/protoglue/common_protoglue.h"
#include "common/protoglue/failure_answer.h"
#include "common/protoglue/undecodable_body.h"

#include <google/protobuf/api.pb.h>
#include <google/protobuf/source_context.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a small protobuf message with one string field set, used as the content of the answers
// below.
google::protobuf::SourceContext named(const std::string& fileName)
{
    google::protobuf::SourceContext message;
    message.set_file_name(fileName);
    return message;
}

// With JSON, reasonedAnswer appends the reason as the last member "reason" after the message's own
// members, fields at their defaults included. A binary answer stays the message bytes. In every
// case the reason goes into the failure header and the status stays 200, and an empty reason adds
// nothing anywhere.
TEST(FailureAnswerTest, ReasonGoesInTheHeaderAndLastInTheJsonObject)
{
    struct Case {
        const char* label;
        google::protobuf::SourceContext message;
        std::string reason;
        bool json;
        std::string text;
        std::string header;
    };
    const std::vector<Case> cases = {
        {"JSON with members", named("a.proto"), "why", true, "{\"fileName\":\"a.proto\",\"reason\":\"why\"}\n", "why"},
        {"JSON of a message at its defaults", named(""), "why", true, "{\"fileName\":\"\",\"reason\":\"why\"}\n",
         "why"},
        {"binary stays the message", named("a"), "why", false,
         std::string("\x0a\x01"
                     "a",
                     3),
         "why"},
        {"no reason, no failure", named("a"), "", true, "{\"fileName\":\"a\"}\n", ""},
        {"quote and backslash escaped in JSON", named(""), "say \"x\\y\"", true,
         "{\"fileName\":\"\",\"reason\":\"say \\\"x\\\\y\\\"\"}\n", "say \"x\\y\""},
        {"line breaks, controls and UTF-8 replaced", named(""), "a\r\nb\tc\xC3\xA9", false, "", "a??b?c??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const AnswerText answer = reasonedAnswer(c.message, c.reason, c.json);
        EXPECT_EQ(answer.str(), c.text);
        EXPECT_EQ(answer.failureReason(), c.header);
        EXPECT_EQ(answer.status(), 200);
    }
}

// contentlessFailure carries no message: JSON gets an object holding only the reason, binary gets
// an empty body. The given status is kept, and failureReasonText cuts a 500-character reason to
// maxFailureReasonLength.
TEST(FailureAnswerTest, ContentlessFailureCarriesOnlyTheReason)
{
    EXPECT_EQ(contentlessFailure("gone", true, 503).str(), "{\"reason\":\"gone\"}\n");
    EXPECT_EQ(contentlessFailure("gone", false, 503).str(), "");
    EXPECT_EQ(contentlessFailure("gone", false, 503).failureReason(), "gone");
    EXPECT_EQ(contentlessFailure("gone", false, 503).status(), 503);
    EXPECT_EQ(failureReasonText(std::string(500, 'x')).size(), maxFailureReasonLength);
}

// undecodableReason prefixes the reason with the full type name and says where reading stopped.
// When the fault lies inside a nested message, it puts "in field <name>:" before the inner reason.
TEST(FailureAnswerTest, UndecodableBodyNamesWhereReadingStopped)
{
    const auto& type = *google::protobuf::Api::descriptor();
    const std::string prefix = "request body is not a valid google.protobuf.Api message";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\xff\xff", 2), prefix + ": no valid field tag at byte 0"},
        {std::string("\x0f", 1), prefix + ": no valid field tag at byte 0"},
        {std::string("\x0a\x02\xc3\x28", 4), prefix + ": field name is not valid UTF-8"},
        {std::string("\x0a\x05"
                     "ab",
                     4),
         prefix + ": field name cut off"},
        {std::string("\x12\x04\x0a\x02\xc3\x28", 6), prefix + ": in field methods: field name is not valid UTF-8"},
        {std::string("\x38\x80", 2), prefix + ": field syntax cut off"},
    };
    for (const auto& [body, reason] : cases)
        EXPECT_EQ(undecodableReason(body, type), reason);
}

// With a completion, routeRequest returns httpDeferred and calls the completion exactly once, with
// 404, an empty body and the reason in the failure header. Without a completion the same request
// returns 404 directly.
TEST(FailureAnswerTest, RouterRefusalsCarryTheirReasonThroughTheCompletion)
{
    ProtoGlue glue;
    // "Hidden" is registered, but its isAvailable returns false, so it is refused in the same
    // words as an endpoint that does not exist.
    glue.endpoints["Hidden"].isAvailable = [] { return false; };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/plcnetapi/v0", "the path names no endpoint: /plcnetapi/v0/<endpoint> expected"},
        {"/deviceapi/v0/X", "no API deviceapi here: this daemon serves plcnetapi"},
        {"/plcnetapi/v1/X", "no API version v1: only v0"},
        {"/plcnetapi/v0/Nothing", "no endpoint Nothing on this device"},
        {"/plcnetapi/v0/Hidden", "no endpoint Hidden on this device"},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        std::string response;
        std::vector<std::pair<int, AnswerText>> answers;
        HttpRequest request;
        request.url = url;
        EXPECT_EQ(routeRequest(glue, "plcnetapi", request, &response,
                               [&answers](int status, AnswerText body) { answers.emplace_back(status, body); }),
                  httpDeferred);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, 404);
        EXPECT_EQ(answers[0].second.str(), "");
        EXPECT_EQ(answers[0].second.failureReason(), reason);
        // Without a completion the status comes back as it stands.
        EXPECT_EQ(routeRequest(glue, "plcnetapi", url, "", &response), 404);
    }
}

} // namespace
