#include "plcnet/protoglue/plcnet_protoglue.h"

#include <chrono>
#include <thread>

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScript)
    : routerDetectionScript(routerDetectionScript), interfaceName(interfaceName), macAddressText(macAddress),
      isGhn(isGhn)
{
}

void plcnetProtoGlue::mainLoop()
{
    while (!stopping)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void plcnetProtoGlue::stop()
{
    stopping = true;
}
