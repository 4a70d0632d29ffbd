#pragma once
// Text fit for a log line: no Wi-Fi passphrase, and one line per entry whatever bytes the text holds.

#include <string>

// Stands in for a secret wherever a log line would carry it.
extern const char* const maskedSecret;

// The JSON text with the value of every "key" member replaced by "***". Works on any text: a string that is
// never closed is masked up to the end.
std::string maskWifiKeys(const std::string& jsonText);

// Backslash, control characters and bytes above 0x7e written as escapes ("\\", "\n", "\x1b"), so that outside
// text cannot break or forge a log line.
std::string escapeForLog(const std::string& text);
