#pragma once
// Reading the reason of a JSON answer that reports a failure: its last member "reason", after the message's own.

#include <string>

namespace failure_reason_detail {
inline const std::string member = "\"reason\":\"";
}

// The answer with its "reason" member taken out: the message as its schema prints it.
inline std::string withoutReason(const std::string& json)
{
    const std::size_t at = json.rfind(failure_reason_detail::member);
    if (at == std::string::npos)
        return json;
    const std::size_t close = json.rfind('}');
    const std::size_t from = json[at - 1] == ',' ? at - 1 : at;
    return json.substr(0, from) + json.substr(close);
}

// The text of the "reason" member (escapes kept as written); empty when there is none.
inline std::string reasonOf(const std::string& json)
{
    const std::size_t at = json.rfind(failure_reason_detail::member);
    if (at == std::string::npos)
        return std::string();
    const std::size_t start = at + failure_reason_detail::member.size();
    return json.substr(start, json.rfind('"') - start);
}
