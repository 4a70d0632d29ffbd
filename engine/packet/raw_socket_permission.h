#pragma once
// Whether this process may open raw packet sockets at all (CAP_NET_RAW), asked once at start so that a
// daemon without the right ends with a clear message instead of serving empty answers.

#include <string>

// Empty when a raw packet socket can be opened; otherwise the system's reason (for example "Operation not
// permitted"). Other failures, such as a missing interface, are not a question of permission and give empty.
std::string rawSocketPermissionProblem();
