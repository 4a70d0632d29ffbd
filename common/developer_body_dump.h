#pragma once
// What the developer log shows of a request body. Bodies sent to protected endpoints carry secrets (the
// Wi-Fi key of SetWifiParameters, for one) and are left out: only their size is shown.

#include <string>

std::string developerBodyDump(const std::string& body, bool toProtectedEndpoint);
