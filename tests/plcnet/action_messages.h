#pragma once
// Request bodies of the action endpoints and the result code of their answers, for the action tests.

#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

#include <string>

// A request that names only the adapter: identify, stop identifying, pair.
template <typename Message>
std::string macBody(const std::string& macText)
{
    Message message;
    message.set_mac_address(macText);
    return message.SerializeAsString();
}

inline std::string renameBody(const std::string& macText, const std::string& name)
{
    plcnet::api::SetUserDeviceName message;
    message.set_mac_address(macText);
    message.set_user_device_name(name);
    return message.SerializeAsString();
}

// The result code of a binary answer; a test failure when the answer does not parse.
template <typename Response>
typename Response::Result resultOf(const std::string& response)
{
    Response message;
    EXPECT_TRUE(message.ParseFromString(response));
    return message.result();
}
