#pragma once

#include "common/protoglue/common_protoglue.h"

#include <string>

// Ties the HTTP front of plcnetEndpoint to the powerline engine.
class plcnetProtoGlue : public ProtoGlue {
public:
    plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript);

    // Runs the identify pulse pass once a second; returns when a stop signal arrives.
    void mainLoop();

private:
    std::string routerDetectionScript;
    std::string interfaceName;
    std::string macAddressText;
    bool isGhn;
};
