#pragma once
// Whether this process can open raw packet sockets at all (the right, CAP_NET_RAW, and a free descriptor), asked
// once at start so that a daemon that cannot ends with a clear message instead of serving empty answers.

#include <string>

// Empty when a raw packet socket can be opened; otherwise the system's reason (for example "Operation not
// permitted" or "Too many open files"). Interfaces are not looked at: a missing one is not a failure here.
std::string rawSocketPermissionProblem();
