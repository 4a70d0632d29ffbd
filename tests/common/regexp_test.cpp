/*
 * Tests the Regex wrapper over POSIX regcomp/regexec. A compile failure throws
 * CompilationFailedException carrying the failing function name, its error code and the throw
 * site. A failed match clears matched but keeps the subject text. submatches() lists the whole
 * match and then every group, with an empty string for a group that took no part, and recompiling
 * swaps the pattern only when the new one compiles.
 */
#include "common/regexp.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

namespace {

TEST(Regex, UnbalancedParenthesisThrowsWithRegcompDetails)
{
    try {
        // The unbalanced "(" makes regcomp fail with REG_EPAREN, so FAIL below is reached only if
        // the constructor does not throw.
        Regex regex("(abc", REG_EXTENDED);
        FAIL() << "no exception";
    } catch (const CompilationFailedException& error) {
        EXPECT_STREQ(error.what(), "Could not compile regex");
        const std::string* function = boost::get_error_info<RegexFailedFunction>(error);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(*function, "regcomp");
        const int* code = boost::get_error_info<RegexErrorCode>(error);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(*code, REG_EPAREN);
        const char* const* thrower = boost::get_error_info<boost::throw_function>(error);
        ASSERT_NE(thrower, nullptr);
        // Pins the exact signature text recorded at the throw site, so renaming compile or
        // changing its parameters fails this test.
        EXPECT_STREQ(*thrower, "void Regex::compile(const string&, int)");
        EXPECT_NE(boost::get_error_info<boost::throw_file>(error), nullptr);
    }
}

TEST(Regex, FailedMatchGivesNoSubmatches)
{
    Regex regex("^a(b)c$", REG_EXTENDED);
    EXPECT_FALSE(regex.match("xyz", 0));
    EXPECT_FALSE(regex.matched);
    EXPECT_EQ(regex.text, "xyz");
    EXPECT_TRUE(regex.submatches().empty());
}

TEST(Regex, SubmatchesIncludeEmptyStringForNonParticipatingGroup)
{
    Regex regex("^([a-z]+)(-([0-9]+))?$", REG_EXTENDED);
    ASSERT_TRUE(regex.match("abc", 0));
    // The whole match plus three groups gives four entries: for "abc" the optional group 2 and its
    // inner group 3 take no part and come back as empty strings.
    EXPECT_EQ(regex.submatches(), (std::vector<std::string>{"abc", "abc", "", ""}));
    ASSERT_TRUE(regex.match("abc-42", 0));
    // With "-42" present, group 2 takes the dash and digits and group 3 only the digits.
    EXPECT_EQ(regex.submatches(), (std::vector<std::string>{"abc-42", "abc", "-42", "42"}));
}

TEST(Regex, BackslashInsideBracketsIsOrdinaryMember)
{
    // Inside a POSIX bracket expression the backslash is literal, so the set is 'a' and backslash:
    // the subject a\a matches, while 'b' does not.
    Regex regex("^[a\\]+$", REG_EXTENDED);
    EXPECT_TRUE(regex.match("a\\a", 0));
    EXPECT_FALSE(regex.match("ab", 0));
}

TEST(Regex, EmbeddedNulIsPartOfTheSubject)
{
    Regex regex("^[a-z]{1,8}$", REG_EXTENDED);
    // The explicit length 7 keeps the NUL, which [a-z] rejects; had the subject stopped at the
    // NUL, "abc" would have matched.
    EXPECT_FALSE(regex.match(std::string("abc\0def", 7), 0));
    EXPECT_TRUE(regex.match("abcdef", 0));
}

TEST(Regex, RecompileReplacesPatternAndKeepsOldOneOnFailure)
{
    Regex regex("^a$", REG_EXTENDED);
    regex.compile("^(b)(c)$", REG_EXTENDED);
    ASSERT_TRUE(regex.match("bc", 0));
    EXPECT_EQ(regex.submatches().size(), 3u);
    // The failed recompile throws and leaves "^(b)(c)$" in force, as the next match shows.
    EXPECT_THROW(regex.compile("[", REG_EXTENDED), CompilationFailedException);
    EXPECT_TRUE(regex.match("bc", 0));
}

} // namespace
