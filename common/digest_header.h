#pragma once
// Reading the parameters of an HTTP digest credential (the value of an Authorization header).

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Longest Authorization value looked at; real credentials are a few hundred bytes.
constexpr std::size_t maximumDigestHeaderLength = 4096;

// The parameters of a "Digest" credential, names in lower case, quoted values without quotes and escapes.
// Nothing when the text is not a well-formed digest credential: another scheme, a parameter without "=",
// an unterminated quoted string, a parameter named twice, or text longer than maximumDigestHeaderLength.
std::optional<std::map<std::string, std::string>> parseDigestCredentials(std::string_view header);
