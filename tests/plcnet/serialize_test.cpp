#include "common/protoglue/common_protoglue.h"
#include "getnetworkoverview.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

namespace {

TEST(SerializeMessageTest, JsonPrintsDefaultsEnumsByNameAndEndsWithNewline)
{
    plcnet::api::SetUserDeviceNameResponse response;
    std::string text = "stale";
    serializeMessage(response, text, true);
    EXPECT_EQ(text, "{\"result\":\"SUCCESS\"}\n");

    response.set_result(plcnet::api::SetUserDeviceNameResponse::UNKNOWN_ERROR);
    serializeMessage(response, text, false);
    EXPECT_EQ(text, std::string("\x08\xff\x01", 3));
}

TEST(SerializeMessageTest, JsonUsesLowerCamelCaseFieldNames)
{
    plcnet::api::GetNetworkOverview overview;
    auto* device = overview.mutable_network()->add_devices();
    device->set_mac_address("0011223344AA");
    device->set_topology(plcnet::api::GetNetworkOverview::Device::LOCAL);
    std::string text;
    serializeMessage(overview, text, true);
    EXPECT_EQ(text, "{\"network\":{\"devices\":[{\"productName\":\"\",\"productId\":\"\",\"friendlyVersion\":\"\","
                    "\"fullVersion\":\"\",\"userDeviceName\":\"\",\"userNetworkName\":\"\","
                    "\"macAddress\":\"0011223344AA\",\"topology\":\"LOCAL\",\"technology\":\"UNKNOWN_TECHNOLOGY\","
                    "\"bridgedDevices\":[],\"ipv4Address\":\"\",\"attachedToRouter\":false}],\"dataRates\":[]}}\n");
}

TEST(SerializeMessageTest, EmptyOverviewIsZeroBytesInBinary)
{
    plcnet::api::GetNetworkOverview overview;
    std::string text = "x";
    serializeMessage(overview, text, false);
    EXPECT_EQ(text, "");
}

} // namespace
