#pragma once
// Owner of one compiled POSIX regular expression (regcomp/regexec). POSIX bracket rules matter to the callers:
// a backslash inside brackets is an ordinary character.

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>

#include <regex.h>

#include <stdexcept>
#include <string>
#include <vector>

using RegexFailedFunction = boost::error_info<struct RegexFailedFunctionTag, std::string>;
using RegexErrorCode = boost::error_info<struct RegexErrorCodeTag, int>;

// Raised when a pattern does not compile; carries the failing function's name and regcomp's error code.
class CompilationFailedException : public virtual std::exception, public virtual boost::exception {
public:
    const char* what() const noexcept override { return "Could not compile regex"; }
};

class Regex {
public:
    Regex(const std::string& pattern, int flags);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    void compile(const std::string& pattern, int flags);
    bool match(const std::string& subject, int flags);
    // Slot 0 is the whole match; a group that took no part gives an empty string. Empty after a failed match.
    std::vector<std::string> submatches() const;

    bool matched = false;
    std::string text;

private:
    void releaseCompiled();

    regex_t compiled{};
    bool isCompiled = false;
    std::vector<regmatch_t> matches;
};
