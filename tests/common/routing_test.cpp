/*
 * Tests path splitting, request routing and the protection check against a ProtoGlue whose
 * endpoints map is filled by hand. routeRequest expects paths of the form /<api>/v0/<Endpoint>,
 * optionally followed by /json, and returns an HTTP status while filling the response.
 * isProtectedPath looks only at the endpoint name. A deferred handler answers through a completion
 * callback, and routing without one fails.
 */
#include "common/protoglue/common_protoglue.h"
#include "common/url_path.h"

#include <gtest/gtest.h>

namespace {

// Leading, doubled and trailing slashes yield no empty elements, so "/" and "" both split into
// nothing.
TEST(SplitPathTest, DropsEmptyElements)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(splitPath("/plcnetapi/v0/GetNetworkOverview/json"), (V{"plcnetapi", "v0", "GetNetworkOverview", "json"}));
    EXPECT_EQ(splitPath("//plcnetapi//v0///GetNetworkOverview/"), (V{"plcnetapi", "v0", "GetNetworkOverview"}));
    EXPECT_EQ(splitPath("/"), V{});
    EXPECT_EQ(splitPath(""), V{});
    EXPECT_EQ(splitPath("a"), V{"a"});
}

// A glue whose handlers record how they were called.
class TestGlue : public ProtoGlue {
public:
    // Each endpoint entry holds a handler, a flag that isProtectedPath reports (true for Hidden
    // and Secret), and a callable that makes routing answer 404 when it returns false.
    TestGlue()
    {
        // Echo copies the request into the response and records the json flag, so the test can see
        // which format routing chose.
        endpoints["Echo"] = {[this](const std::string& request, std::string& response, bool json) {
                                 lastJson = json;
                                 response = request;
                                 return true;
                             },
                             false,
                             {}};
        // Broken writes a partial body and then reports failure, which routing turns into 500
        // without clearing that body.
        endpoints["Broken"] = {[](const std::string&, std::string& response, bool) {
                                   response = "partial";
                                   return false;
                               },
                               false,
                               {}};
        endpoints["Hidden"] = {[](const std::string&, std::string&, bool) { return true; }, true, [] { return false; }};
        endpoints["Secret"] = {[](const std::string&, std::string&, bool) { return true; }, true, {}};
    }
    // Stays false until Echo runs, so a 200 on a non-json path also checks the flag was passed as
    // false.
    bool lastJson = false;
};

struct RouteCase {
    const char* url;
    int status;
    bool json;
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

// The response body and format are checked only for 200, since failing routes leave them
// unspecified here.
TEST_P(RouteTest, StatusAndFormatFollowThePath)
{
    TestGlue glue;
    std::string response;
    const RouteCase& c = GetParam();
    EXPECT_EQ(routeRequest(glue, "plcnetapi", c.url, "body", &response), c.status);
    if (c.status == 200) {
        EXPECT_EQ(glue.lastJson, c.json);
        EXPECT_EQ(response, "body");
    }
}

// The api name, "v0" and the endpoint name must match exactly, endpoint case included ("echo"
// gives 404). Only a lowercase "json" as the fourth element selects JSON: "JSON" still routes as
// binary, and elements after "json" are ignored. An endpoint whose check returns false gives 404
// and a failing handler gives 500.
INSTANTIATE_TEST_SUITE_P(
    Paths, RouteTest,
    ::testing::Values(RouteCase{"/plcnetapi/v0/Echo", 200, false}, RouteCase{"/plcnetapi/v0/Echo/json", 200, true},
                      RouteCase{"//plcnetapi//v0///Echo/", 200, false},
                      RouteCase{"/plcnetapi/v0/Echo/JSON", 200, false},
                      RouteCase{"/plcnetapi/v0/Echo/json/extra", 200, true}, RouteCase{"/plcnetapi/v0", 404, false},
                      RouteCase{"/", 404, false}, RouteCase{"/plcnetapi/v1/Echo", 404, false},
                      RouteCase{"/deviceapi/v0/Echo", 404, false}, RouteCase{"/plcnetapi/v0/echo", 404, false},
                      RouteCase{"/plcnetapi/v0/Hidden", 404, false}, RouteCase{"/plcnetapi/v0/Broken", 500, false}));

TEST(RouteTest, InternalFailureKeepsWhatTheHandlerWrote)
{
    TestGlue glue;
    std::string response;
    EXPECT_EQ(routeRequest(glue, "plcnetapi", "/plcnetapi/v0/Broken", "", &response), 500);
    EXPECT_EQ(response, "partial");
    // With no response buffer, even a working endpoint gives 500.
    EXPECT_EQ(routeRequest(glue, "plcnetapi", "/plcnetapi/v0/Echo", "", nullptr), 500);
}

// Only the third path element is looked up, so "/wrong/v9/Secret" counts while "/Secret", with the
// name first, does not.
TEST(ProtectionTest, OnlyTheThirdElementCounts)
{
    TestGlue glue;
    EXPECT_TRUE(isProtectedPath(glue, "/plcnetapi/v0/Secret"));
    EXPECT_TRUE(isProtectedPath(glue, "/wrong/v9/Secret"));
    EXPECT_TRUE(isProtectedPath(glue, "/plcnetapi/v0/Hidden"));
    EXPECT_FALSE(isProtectedPath(glue, "/plcnetapi/v0/Echo"));
    EXPECT_FALSE(isProtectedPath(glue, "/plcnetapi/v0/Nothing"));
    EXPECT_FALSE(isProtectedPath(glue, "/Secret"));
}

} // namespace

// Without a completion, the first routeRequest call gives 500. With one, routing returns
// httpDeferred and the answer arrives through the completion. The handler passes its json flag as
// the first argument of done, so the "/json" path is answered 200 and the plain path 500, both
// with "later:x".
TEST(RouteTest, DeferredEndpointAnswersThroughTheCompletionOrFailsWithoutOne)
{
    ProtoGlue glue;
    glue.endpoints["Later"].deferredHandler = [](const std::string& request, bool json,
                                                 const EndpointCompletion& done) { done(json, "later:" + request); };
    std::string response;
    EXPECT_EQ(routeRequest(glue, "plcnetapi", "/plcnetapi/v0/Later", "x", &response), 500);
    std::vector<std::pair<int, std::string>> answers;
    const HttpCompletion complete = [&answers](int status, std::string body) { answers.emplace_back(status, body); };
    HttpRequest request;
    request.body = "x";
    for (const char* url : {"/plcnetapi/v0/Later/json", "/plcnetapi/v0/Later"}) {
        request.url = url;
        EXPECT_EQ(routeRequest(glue, "plcnetapi", request, &response, complete), httpDeferred) << url;
    }
    const std::vector<std::pair<int, std::string>> expected{{200, "later:x"}, {500, "later:x"}};
    EXPECT_EQ(answers, expected);
}
