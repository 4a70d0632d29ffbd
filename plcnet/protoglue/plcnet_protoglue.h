#pragma once

#include "common/protoglue/common_protoglue.h"

#include <string>

// Ties the HTTP front of plcnetEndpoint to the powerline engine.
class plcnetProtoGlue : public ProtoGlue {
public:
    plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript);

    // Runs the identify pulse pass once a second; returns only when stop() was called.
    void mainLoop();
    void stop();

private:
    std::string routerDetectionScript;
    std::string interfaceName;
    std::string macAddressText;
    bool isGhn;
    volatile bool stopping = false;
};
