#pragma once
// Text fit for a log line: no Wi-Fi passphrase (escaping and cutting is done by the log lines themselves).

#include <string>

// Stands in for a secret wherever a log line would carry it.
extern const char* const maskedSecret;

// The JSON text with the value of every "key" member replaced by "***". Works on any text: a string that is
// never closed is masked up to the end.
std::string maskWifiKeys(const std::string& jsonText);
