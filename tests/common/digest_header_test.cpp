/*
 * parseDigestCredentials accepts only well-formed Digest credentials, and the tests pin down which
 * ones. For those it returns a map from lower-cased parameter names to values with quoting and
 * escapes removed. The scheme name may be in any case and needs whitespace after it. Stray commas
 * are skipped, but a missing comma, a name given twice in any case, a missing value or name, a
 * line break or an open quote refuses the whole header. Text longer than maximumDigestHeaderLength
 * is refused too.
 */
#include "common/digest_header.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    // Server settings go into the fixture's `seconds` through a lambda that captures `this`, so a
    // test moves the nonce clock just by changing the field after construction. The authenticator
    // must not outlive the fixture.
    const char* header;
    bool wellFormed;
    const char* realm; // expected realm when well formed
};

TEST(DigestHeaderTest, ReadsWellFormedCredentialsOnly)
{
    const ParseCase cases[] = {
        {"Digest username=\"admin\", realm=\"plc\", nc=00000001", true, "plc"},
        {"digest realm=\"\"", true, ""},
        {"DIGEST   realm=plc ,, nc=1 ,", true, "plc"},
        {"Digest realm=\"a \\\"quoted\\\" \\\\ realm\"", true, "a \"quoted\" \\ realm"},
        {"Digest realm=\"with, comma\", uri=\"/x\"", true, "with, comma"},
        {"Basic YWRtaW46c2VjcmV0", false, ""},
        {"Digestrealm=\"plc\"", false, ""},
        {"Digest", false, ""},
        {"Digest ", false, ""},
        {"Digest realm", false, ""},
        {"Digest realm=", false, ""},
        {"Digest realm=\"unterminated", false, ""},
        {"Digest realm=\"ends in escape\\", false, ""},
        {"Digest realm=\"plc\" nc=1", false, ""},
        {"Digest realm=\"plc\", REALM=\"other\"", false, ""},
        {"Digest realm=\"line\nbreak\"", false, ""},
        {"Digest =value", false, ""},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parseDigestCredentials(c.header);
        // ASSERT stops the case here, so at() is never called on a refused parse.
        ASSERT_EQ(parsed.has_value(), c.wellFormed) << c.header;
        if (parsed) {
            EXPECT_EQ(parsed->at("realm"), c.realm) << c.header;
        }
    }
}

TEST(DigestHeaderTest, NamesAreLowerCasedAndValuesKept)
{
    const auto parsed = parseDigestCredentials("Digest UserName=\"Admin\", NC=0000000A, QOP=auth");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("username"), "Admin");
    // Values keep their case; "0000000A" is not lower-cased like its name.
    EXPECT_EQ(parsed->at("nc"), "0000000A");
    EXPECT_EQ(parsed->at("qop"), "auth");
}

TEST(DigestHeaderTest, OverlongTextIsRefused)
{
    // The realm alone is maximumDigestHeaderLength characters, so the header with its scheme and
    // quotes is longer than the maximum.
    const std::string header = "Digest realm=\"" + std::string(maximumDigestHeaderLength, 'r') + "\"";
    EXPECT_FALSE(parseDigestCredentials(header));
}

} // namespace
