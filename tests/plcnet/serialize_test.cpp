/*
 * Checks serializeMessage from the common glue in both output modes. JSON prints fields left at
 * their defaults, enums by name and lower-camel-case field names, and ends with a newline. It must
 * match protobuf's MessageToJsonString with primitive fields always printed. Binary output is the
 * plain wire form. The output string is always replaced, never appended to, and remembered texts
 * of small answers must stay right for each message type.
 */
#include "common/protoglue/common_protoglue.h"
#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "setuserdevicename.pb.h"

#include <google/protobuf/util/json_util.h>

#include <gtest/gtest.h>

namespace {

TEST(SerializeMessageTest, JsonPrintsDefaultsEnumsByNameAndEndsWithNewline)
{
    plcnet::api::SetUserDeviceNameResponse response;
    // The preset text proves serializeMessage overwrites its output rather than appending to it.
    std::string text = "stale";
    serializeMessage(response, text, true);
    // An untouched response still prints its result, so defaults are not omitted and SUCCESS is
    // the enum's default value.
    EXPECT_EQ(text, "{\"result\":\"SUCCESS\"}\n");

    response.set_result(plcnet::api::SetUserDeviceNameResponse::UNKNOWN_ERROR);
    serializeMessage(response, text, false);
    // The same string, reused for binary output, holds exactly these three bytes and gets no
    // trailing newline.
    EXPECT_EQ(text, std::string("\x08\xff\x01", 3));
}

// Small answers are converted once and their text remembered: repeated, interleaved and of different types with
// the same binary form, every text stays what the library's conversion gives.
TEST(SerializeMessageTest, RepeatedSmallAnswersKeepTheirExactText)
{
    plcnet::api::SetUserDeviceNameResponse renameFailed;
    renameFailed.set_result(plcnet::api::SetUserDeviceNameResponse::UNKNOWN_ERROR);
    plcnet::api::IdentifyDeviceResponse identifyFailed;
    identifyFailed.set_result(plcnet::api::IdentifyDeviceResponse::UNKNOWN_ERROR);
    // The three default instances all serialize to zero bytes, yet their JSON texts differ. Any
    // remembered text therefore has to be told apart by type as well as by binary form.
    const google::protobuf::Message* messages[] = {
        &plcnet::api::SetUserDeviceNameResponse::default_instance(), &renameFailed,
        &plcnet::api::IdentifyDeviceResponse::default_instance(), &identifyFailed,
        &plcnet::api::IdentifyDeviceStop::default_instance()};
    // These options give the reference text that serializeMessage must reproduce.
    google::protobuf::util::JsonPrintOptions options;
    options.always_print_primitive_fields = true;
    // Passes after the first read back whatever was remembered earlier, in interleaved type order.
    for (int pass = 0; pass < 3; ++pass) {
        for (const google::protobuf::Message* message : messages) {
            std::string expected;
            ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*message, &expected, options).ok());
            std::string text;
            serializeMessage(*message, text, true);
            EXPECT_EQ(text, expected + "\n") << message->GetTypeName() << " pass " << pass;
        }
    }
}

TEST(SerializeMessageTest, JsonUsesLowerCamelCaseFieldNames)
{
    plcnet::api::GetNetworkOverview overview;
    // Only the MAC and topology are set. Every other field must still appear, with repeated fields
    // as empty arrays and technology by its default name.
    auto* device = overview.mutable_network()->add_devices();
    device->set_mac_address("0011223344AA");
    device->set_topology(plcnet::api::GetNetworkOverview::Device::LOCAL);
    std::string text;
    serializeMessage(overview, text, true);
    EXPECT_EQ(text,
              "{\"network\":{\"devices\":[{\"productName\":\"\",\"productId\":\"\",\"friendlyVersion\":\"\","
              "\"fullVersion\":\"\",\"userDeviceName\":\"\",\"userNetworkName\":\"\","
              "\"macAddress\":\"0011223344AA\",\"topology\":\"LOCAL\",\"technology\":\"UNKNOWN_TECHNOLOGY\","
              "\"bridgedDevices\":[],\"ipv4Address\":\"\",\"attachedToRouter\":false}],\"dataRates\":[]}}\n");
}

TEST(SerializeMessageTest, EmptyOverviewIsZeroBytesInBinary)
{
    plcnet::api::GetNetworkOverview overview;
    std::string text = "x";
    // The preset "x" must be replaced by an empty string, not kept.
    serializeMessage(overview, text, false);
    EXPECT_EQ(text, "");
}

} // namespace
