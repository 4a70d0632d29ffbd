#pragma once
// The device's ubus services as the deviceEndpoint sees them: "uci" (get, set, commit), "fwuagent"
// (get_deployment, force_poll, accept_deployment), "network.powerline" (get_compat_mode, set_compat_mode,
// get_user_notches, set_user_notches) and "system.management.factorydefault" (start). Settings live in the state
// document; uci sets are held back until their configuration is committed.

#include "tools/deviceservices/service_knobs.h"
#include "tools/deviceservices/service_state.h"
#include "tools/ubusbus/ubus_object_host.h"

#include <map>
#include <mutex>
#include <string>

class DeviceServices {
public:
    using MethodTable = std::map<std::string, UbusMethod>;

    DeviceServices(ServiceState& state, const ServiceKnobs& knobs);

    // Fills what the state document lacks with a small default device (two radios and a guest network, two
    // LEDs, a firmware deployment that appears after three polls, two interference-mitigation profiles).
    void completeState();

    // Methods of every object that is not knobbed missing, with knobs applied; methods knobbed missing are left
    // out.
    std::map<std::string, MethodTable> objects();

    // One call without knobs (the services' own behaviour). Not thread-safe; the knobbed methods lock around it.
    UbusReply invoke(const std::string& object, const std::string& method, const Json::Value& arguments);

private:
    UbusReply knobbed(const std::string& object, const std::string& method, const Json::Value& arguments);
    void countCall(const std::string& name);

    UbusReply uciGet(const Json::Value& arguments);
    UbusReply uciSet(const Json::Value& arguments);
    UbusReply uciCommit(const Json::Value& arguments);
    UbusReply getDeployment();
    UbusReply forcePoll();
    UbusReply acceptDeployment();
    UbusReply getCompatMode();
    UbusReply setCompatMode(const Json::Value& arguments);
    UbusReply getUserNotches();
    UbusReply setUserNotches(const Json::Value& arguments);
    UbusReply factoryDefault();

    // The sections of a configuration as the next get sees them: staged changes included.
    Json::Value* configurationView(const std::string& config);
    UbusReply saved(UbusReply reply);

    ServiceState& state;
    const ServiceKnobs& knobs;
    std::mutex stateMutex; // guards state and staged: knobbed methods of different objects run at once
    std::map<std::string, Json::Value> staged;
};
