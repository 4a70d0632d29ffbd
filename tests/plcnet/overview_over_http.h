#pragma once
// GetNetworkOverview asked of a plcnetEndpoint on a loopback port, read from its JSON answer; an answer other than
// 200 or JSON that does not parse is a test failure.

#include "support/http_client.h"

#include "getnetworkoverview.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cstdint>

inline plcnet::api::GetNetworkOverview overviewOverHttp(std::uint16_t port)
{
    const HttpResponse response = httpRequest(port, "GET", "/plcnetapi/v0/GetNetworkOverview/json");
    EXPECT_EQ(response.status, 200);
    plcnet::api::GetNetworkOverview parsed;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(response.body, &parsed).ok()) << response.body;
    return parsed;
}
