#pragma once
// GetNetworkOverview asked of a plcnetEndpoint on a loopback port, read from its JSON answer; an answer other than
// 200 or JSON that does not parse is a test failure. An overview that reports a failure (no usable interface) reads
// as the message without its reason, which `reason` receives when given.

#include "support/failure_reason.h"
#include "support/http_client.h"

#include "getnetworkoverview.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cstdint>

inline plcnet::api::GetNetworkOverview overviewOverHttp(std::uint16_t port, std::string* reason = nullptr)
{
    const HttpResponse response = httpRequest(port, "GET", "/plcnetapi/v0/GetNetworkOverview/json");
    EXPECT_EQ(response.status, 200);
    const auto header = response.headers.find("x-failure-reason");
    const std::string why = header != response.headers.end() ? header->second : std::string();
    EXPECT_EQ(reasonOf(response.body), why);
    if (reason != nullptr)
        *reason = why;
    plcnet::api::GetNetworkOverview parsed;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(withoutReason(response.body), &parsed).ok())
        << response.body;
    return parsed;
}
