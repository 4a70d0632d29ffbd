// Request heads whose meaning depends on how leniently a reader parses them are refused: a header name with
// whitespace or separators, two Hosts, an HTTP/1.1 request without Host, and transfer codings other than a plain
// chunked; sound heads pass.

#include "common/request_strictness.h"

#include <gtest/gtest.h>

namespace {

// what labels the row in failure output; version is the request's HTTP version string.
struct StrictnessCase {
    const char* what;
    HeaderList headers;
    const char* version;
    unsigned status; // 0: passes
};

TEST(RequestStrictnessTest, DoubtfulHeadsAreRefusedAndSoundOnesPass)
{
    // Malformed or ambiguous heads get 400: a bad name, two Hosts even with equal values, a
    // missing Host under HTTP/1.1, or two Transfer-Encoding headers. A single Transfer-Encoding
    // that is not exactly one chunked, with case and surrounding blanks ignored, gets 501.
    const StrictnessCase cases[] = {
        {"plain request", {{"Host", "localhost"}, {"Content-Length", "2"}}, "HTTP/1.1", 0},
        {"HTTP/1.0 without Host", {}, "HTTP/1.0", 0},
        {"chunked", {{"Host", "a"}, {"Transfer-Encoding", "chunked"}}, "HTTP/1.1", 0},
        {"chunked in capitals with blanks", {{"Host", "a"}, {"transfer-encoding", " Chunked "}}, "HTTP/1.1", 0},
        {"space before the colon", {{"Host", "a"}, {"Content-Length ", "2"}}, "HTTP/1.1", 400},
        {"tab before the colon", {{"Host\t", "a"}}, "HTTP/1.1", 400},
        {"separator in a name", {{"Host", "a"}, {"X(y)", "1"}}, "HTTP/1.1", 400},
        {"empty name", {{"Host", "a"}, {"", "1"}}, "HTTP/1.1", 400},
        {"two Hosts", {{"Host", "a"}, {"host", "b"}}, "HTTP/1.1", 400},
        {"two Hosts in HTTP/1.0", {{"Host", "a"}, {"Host", "a"}}, "HTTP/1.0", 400},
        {"HTTP/1.1 without Host", {{"Content-Length", "0"}}, "HTTP/1.1", 400},
        {"identity", {{"Host", "a"}, {"Transfer-Encoding", "identity"}}, "HTTP/1.1", 501},
        {"gzip, chunked", {{"Host", "a"}, {"Transfer-Encoding", "gzip, chunked"}}, "HTTP/1.1", 501},
        {"chunked, chunked", {{"Host", "a"}, {"Transfer-Encoding", "chunked, chunked"}}, "HTTP/1.1", 501},
        {"empty coding", {{"Host", "a"}, {"Transfer-Encoding", ""}}, "HTTP/1.1", 501},
        {"two codings",
         {{"Host", "a"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}},
         "HTTP/1.1",
         400},
        {"coding name with a space before the colon",
         {{"Host", "a"}, {"Transfer-Encoding ", "chunked"}, {"Content-Length", "2"}},
         "HTTP/1.1",
         400},
    };
    for (const StrictnessCase& c : cases) {
        // A returned problem carries the HTTP status to answer with.
        const auto problem = strictnessProblem(c.headers, c.version);
        // No problem maps to 0, so passing rows compare equal to their status of 0.
        EXPECT_EQ(problem ? problem->status : 0u, c.status) << c.what;
    }
}

} // namespace
