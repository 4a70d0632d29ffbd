/*
 * Table-driven checks of the two request screens. framingProblem must find exactly one unambiguous
 * way to tell where the body ends. isForeignOrigin must accept only an Origin naming the request's
 * own scheme, host and port. Each case is run on its own and printed on failure, so one bad row
 * does not hide the others.
 */
#include "common/request_screening.h"

#include <gtest/gtest.h>

namespace {

// sound is true when framingProblem returns no value for these headers.
struct FramingCase {
    HeaderList headers;
    bool sound;
};

TEST(RequestScreeningTest, FramingMustBeUnambiguous)
{
    // Rules shown by the rows: at most one framing header, with names compared case-insensitively
    // and equal duplicates still refused. A Content-Length must be plain decimal digits, leading
    // zeros allowed, without sign, blanks, lists or hex, and must not overflow. Content-Length
    // together with any Transfer-Encoding is refused.
    const FramingCase cases[] = {
        {{}, true},
        {{{"Content-Length", "0"}}, true},
        {{{"content-length", "0065536"}}, true},
        {{{"Transfer-Encoding", "chunked"}}, true},
        {{{"Content-Length", "5"}, {"Content-Length", "5"}}, false},
        {{{"Content-Length", "5"}, {"CONTENT-LENGTH", "7"}}, false},
        {{{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, false},
        {{{"transfer-encoding", "identity"}, {"Content-Length", "5"}}, false},
        {{{"Content-Length", ""}}, false},
        {{{"Content-Length", "-1"}}, false},
        {{{"Content-Length", "+5"}}, false},
        {{{"Content-Length", " 5"}}, false},
        {{{"Content-Length", "5,5"}}, false},
        {{{"Content-Length", "0x10"}}, false},
        {{{"Content-Length", "99999999999999999999"}}, false},
    };
    for (const FramingCase& c : cases) {
        std::string shown;
        // Joins the headers as "name: value; " so a failing row can be identified in the output.
        for (const auto& [name, value] : c.headers)
            shown += name + ": " + value + "; ";
        // Compares "no problem found" with the expected soundness, so a refusal for any reason
        // counts as not sound.
        EXPECT_EQ(!framingProblem(c.headers).has_value(), c.sound) << shown;
    }
}

// https says whether the request arrived over TLS; foreign is the expected isForeignOrigin result.
struct OriginCase {
    const char* host; // nullptr: no Host header
    const char* origin;
    bool https;
    bool foreign;
};

TEST(RequestScreeningTest, OnlyTheRequestsOwnOriginIsAccepted)
{
    // Rows show that a missing Origin is not foreign. Host case is ignored, and the default port
    // 80 or 443 equals an omitted one; bracketed IPv6 hosts compare whole. A different port, host
    // or scheme, "null", an empty Origin, userinfo, a missing Host, or an Origin with no host are
    // all foreign.
    const OriginCase cases[] = {
        {"192.168.1.1:14791", nullptr, false, false},
        {"192.168.1.1:14791", "http://192.168.1.1:14791", false, false},
        {"device.lan", "http://DEVICE.lan:80", false, false},
        {"device.lan:443", "https://device.lan", true, false},
        {"[fe80::1]:14791", "http://[fe80::1]:14791", false, false},
        {"192.168.1.1:14791", "http://192.168.1.1", false, true},
        {"192.168.1.1:14791", "http://evil.example:14791", false, true},
        {"192.168.1.1:14791", "https://192.168.1.1:14791", false, true},
        {"192.168.1.1:14791", "http://192.168.1.1:14791", true, true},
        {"192.168.1.1:14791", "null", false, true},
        {"192.168.1.1:14791", "", false, true},
        {"192.168.1.1:14791", "http://user@192.168.1.1:14791", false, true},
        {nullptr, "http://192.168.1.1:14791", false, true},
        {"", "http://", false, true},
    };
    for (const OriginCase& c : cases) {
        HeaderList headers;
        // nullptr leaves Host out entirely, which differs from the empty Host of the last row.
        if (c.host != nullptr)
            headers.emplace_back("Host", c.host);
        if (c.origin != nullptr)
            headers.emplace_back("Origin", c.origin);
        EXPECT_EQ(isForeignOrigin(headers, c.https), c.foreign)
            << (c.host ? c.host : "(no host)") << " " << (c.origin ? c.origin : "(no origin)") << " " << c.https;
    }
}

} // namespace
