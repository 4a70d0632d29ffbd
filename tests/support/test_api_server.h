#pragma once
// The HTTP server of the daemons on an ephemeral loopback port, routed into a test's own endpoint table.

#include "common/httpserver.h"
#include "common/protoglue/common_protoglue.h"

#include <memory>

// Starts a server with `settings` (digest, HTTPS), routing "/testapi/v0/<name>" to `glue`'s endpoints. Returns the
// running server (null when it did not start); its `boundPort` is the port it listens on.
std::unique_ptr<HttpServer> startTestApiServer(ProtoGlue& glue, const HttpServerSettings& settings = {});
