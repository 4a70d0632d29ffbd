#pragma once
// The HTTP server of the daemons on an ephemeral loopback port, routed into a test's own endpoint table.

#include "common/httpserver.h"
#include "common/protoglue/common_protoglue.h"

// Starts the server with the current process-wide settings (digest, HTTPS), routing "/testapi/v0/<name>" to
// `glue`'s endpoints. Returns the daemon (null when it did not start); `port` receives the bound port.
MHD_Daemon* startTestApiServer(ProtoGlue& glue, std::uint16_t& port);
