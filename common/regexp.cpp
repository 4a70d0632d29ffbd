#include "common/regexp.h"

#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

Regex::Regex(const std::string& pattern, int flags)
{
    compile(pattern, flags);
}

Regex::~Regex()
{
    releaseCompiled();
}

void Regex::releaseCompiled()
{
    if (isCompiled)
        regfree(&compiled);
    isCompiled = false;
}

void Regex::compile(const std::string& pattern, int flags)
{
    regex_t fresh{};
    const int error = regcomp(&fresh, pattern.c_str(), flags);
    if (error != 0) {
        // regcomp leaves nothing to free on failure; a previously compiled pattern stays usable.
        // The signature is spelled out: compilers differ in how they print the parameter types.
        boost::throw_exception(CompilationFailedException()
                               << RegexFailedFunction("regcomp") << RegexErrorCode(error)
                               << boost::throw_function("void Regex::compile(const string&, int)")
                               << boost::throw_file(__FILE__) << boost::throw_line(__LINE__));
    }
    releaseCompiled();
    compiled = fresh;
    isCompiled = true;
    matches.assign(compiled.re_nsub + 1, regmatch_t{});
    matched = false;
}

bool Regex::match(const std::string& subject, int flags)
{
    if (!isCompiled || matches.empty())
        return false;
    text = subject;
    // The whole subject takes part, an embedded NUL included, so that it cannot hide a tail from the pattern.
    matches[0].rm_so = 0;
    matches[0].rm_eo = static_cast<regoff_t>(text.size());
    matched = regexec(&compiled, text.c_str(), matches.size(), matches.data(), flags | REG_STARTEND) == 0;
    return matched;
}

std::vector<std::string> Regex::submatches() const
{
    std::vector<std::string> result;
    if (!matched)
        return result;
    for (const regmatch_t& slot : matches) {
        if (slot.rm_so < 0 || slot.rm_eo < slot.rm_so || static_cast<size_t>(slot.rm_eo) > text.size())
            result.emplace_back();
        else
            result.push_back(
                text.substr(static_cast<size_t>(slot.rm_so), static_cast<size_t>(slot.rm_eo - slot.rm_so)));
    }
    return result;
}
