// Routes arbitrary paths and bodies through an endpoint table whose handlers parse the body as every
// request message of both APIs and print the result as JSON, as the real handlers do.
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "identifydevice.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"
#include "setwifiparameters.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <typename Message>
EndpointEntry parsingEndpoint()
{
    return {[](const std::string& request, std::string& response, bool json) {
                Message message;
                if (!message.ParseFromString(request))
                    return false;
                serializeMessage(message, response, json);
                return true;
            },
            false,
            {}};
}

ProtoGlue makeGlue()
{
    ProtoGlue glue;
    glue.endpoints["SetUserDeviceName"] = parsingEndpoint<plcnet::api::SetUserDeviceName>();
    glue.endpoints["IdentifyDeviceStart"] = parsingEndpoint<plcnet::api::IdentifyDeviceStart>();
    glue.endpoints["IdentifyDeviceStop"] = parsingEndpoint<plcnet::api::IdentifyDeviceStop>();
    glue.endpoints["PairDeviceStart"] = parsingEndpoint<plcnet::api::PairDeviceStart>();
    glue.endpoints["SetWifiParameters"] = parsingEndpoint<device::api::SetWifiParameters>();
    glue.endpoints["LedSettingsSet"] = parsingEndpoint<device::api::LedSettingsSet>();
    glue.endpoints["InterferenceMitigationProfileSet"] =
        parsingEndpoint<device::api::InterferenceMitigationProfileSet>();
    glue.endpoints["NotchesSet"] = parsingEndpoint<device::api::NotchesSet>();
    return glue;
}

} // namespace

// Input: the URL up to the first NUL byte, the body after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ProtoGlue glue = [] {
        applyLogLevel("off");
        return makeGlue();
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string url = input.substr(0, split);
    const std::string body = split == std::string::npos ? "" : input.substr(split + 1);
    std::string response;
    (void)isProtectedPath(glue, url.c_str());
    (void)routeRequest(glue, "plcnetapi", url.c_str(), body, &response);
    (void)routeRequest(glue, "deviceapi", url.c_str(), body, &response);
    return 0;
}
