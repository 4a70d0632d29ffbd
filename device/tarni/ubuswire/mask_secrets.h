#pragma once
// Masking of secrets in JSON text that is about to be logged.

#include <string>

namespace ubuswire {

// The text shown instead of a secret.
inline constexpr const char* maskedSecret = "***";

// Returns a copy of jsonText in which the value of every member named "key", at any depth, is
// replaced by "***" (the Wi-Fi key travels in such a member). Text that does not contain "key" at
// all is returned unchanged; other text is rewritten as compact JSON after masking, or replaced by
// "***" as a whole when it cannot be parsed.
std::string maskSecrets(const std::string& jsonText);

} // namespace ubuswire
