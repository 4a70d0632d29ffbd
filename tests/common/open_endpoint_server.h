#pragma once
// A test server with one unprotected endpoint, "Open", for the tests that fill, starve or time out its
// connection slots; they need a descriptor limit above twice the slots (skipped otherwise).

#include "common/httpserver.h"
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>

class OpenEndpointServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 2 * httpConnectionLimit + 64)
            GTEST_SKIP() << "the descriptor limit is too low to fill every connection slot";
        glue.endpoints["Open"] = {[](const std::string&, std::string& response, bool) {
                                      response = "open";
                                      return true;
                                  },
                                  false,
                                  {}};
        applyLogLevel("off");
        server = startTestApiServer(glue);
        ASSERT_NE(server, nullptr);
        port = server->boundPort();
    }
    void TearDown() override
    {
        server.reset();
        applyLogLevel("INFO");
    }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};
