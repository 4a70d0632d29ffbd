/*
 * Holds one fixed table of every endpoint of both APIs, built once and found by API and name. Each
 * entry pairs the request prototype (null when the body is ignored) with the response prototype
 * and the result names that count as success. A lookup returns a pointer into the table, valid for
 * the program's lifetime. The API strings defined here also decide the default port and the
 * serving program.
 */
#include "tools/apiclient/endpoint_catalog.h"

#include "factoryreset.pb.h"
#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

namespace {

// The same strings fill each entry's `api` field and are what every API comparison in this file
// matches against.
constexpr const char* plcnetApi = "plcnetapi";
constexpr const char* deviceApi = "deviceapi";

template <typename Message>
const google::protobuf::Message* prototype()
{
    // The generated class's shared default instance lives for the whole program, so entries can
    // hold its address.
    return &Message::default_instance();
}

std::vector<ApiEndpoint> buildCatalog()
{
    namespace plcnet = plcnet::api;
    namespace device = device::api;
    const std::vector<std::string> success{"SUCCESS"};
    // Entries with a null request ignore the body. An empty success list means the response has no
    // `result` field, so any decodable answer counts. GetNetworkOverview, for instance, answers
    // with a message of its own name.
    return {
        {plcnetApi, "GetNetworkOverview", nullptr, prototype<plcnet::GetNetworkOverview>(), {}},
        {plcnetApi, "SetUserDeviceName", prototype<plcnet::SetUserDeviceName>(),
         prototype<plcnet::SetUserDeviceNameResponse>(), success},
        {plcnetApi, "IdentifyDeviceStart", prototype<plcnet::IdentifyDeviceStart>(),
         prototype<plcnet::IdentifyDeviceResponse>(), success},
        {plcnetApi, "IdentifyDeviceStop", prototype<plcnet::IdentifyDeviceStop>(),
         prototype<plcnet::IdentifyDeviceResponse>(), success},
        {plcnetApi, "PairDeviceStart", prototype<plcnet::PairDeviceStart>(), prototype<plcnet::PairDeviceResponse>(),
         success},

        {deviceApi, "SetWifiParameters", prototype<device::SetWifiParameters>(),
         prototype<device::SetWifiParametersResponse>(), success},
        // A check that finds no newer firmware has still done its job.
        {deviceApi,
         "UpdateFirmwareCheck",
         nullptr,
         prototype<device::UpdateFirmwareCheck>(),
         {"UPDATE_AVAILABLE", "UPDATE_NOT_AVAILABLE"}},
        // Without an update to install nothing was started: that is a failure of the start.
        {deviceApi, "UpdateFirmwareStart", nullptr, prototype<device::UpdateFirmwareStart>(), {"UPDATE_STARTED"}},
        {deviceApi, "FactoryResetStart", nullptr, prototype<device::FactoryResetStart>(), success},
        {deviceApi, "LedSettingsGet", nullptr, prototype<device::LedSettingsGet>(), {}},
        {deviceApi, "LedSettingsSet", prototype<device::LedSettingsSet>(), prototype<device::LedSettingsSetResponse>(),
         success},
        {deviceApi,
         "InterferenceMitigationProfileGet",
         nullptr,
         prototype<device::InterferenceMitigationProfileGet>(),
         {}},
        {deviceApi, "InterferenceMitigationProfileSet", prototype<device::InterferenceMitigationProfileSet>(),
         prototype<device::InterferenceMitigationProfileSetResponse>(), success},
        {deviceApi, "NotchesGet", nullptr, prototype<device::NotchesGet>(), {}},
        {deviceApi, "NotchesSet", prototype<device::NotchesSet>(), prototype<device::NotchesSetResponse>(), success},
    };
}

} // namespace

const std::vector<ApiEndpoint>& apiEndpoints()
{
    // Built on the first call; C++ makes this initialisation thread-safe, and the vector never
    // changes afterwards.
    static const std::vector<ApiEndpoint> catalog = buildCatalog();
    return catalog;
}

const ApiEndpoint* findEndpoint(const std::string& api, const std::string& name)
{
    for (const ApiEndpoint& endpoint : apiEndpoints()) {
        // Compares contents, not pointers, and is case-sensitive. The first match in table order
        // is returned.
        if (api == endpoint.api && name == endpoint.name)
            return &endpoint;
    }
    return nullptr;
}

bool isKnownApi(const std::string& api)
{
    return api == plcnetApi || api == deviceApi;
}

std::uint16_t defaultPort(const std::string& api)
{
    if (api == plcnetApi)
        return 47912;
    if (api == deviceApi)
        return 14791;
    return 0;
}

std::string serverProgram(const std::string& api)
{
    // Any string other than "plcnetapi", including an unknown API, maps to "deviceEndpoint".
    return api == plcnetApi ? "plcnetEndpoint" : "deviceEndpoint";
}
