#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/stop_signal.h"

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScript)
    : routerDetectionScript(routerDetectionScript), interfaceName(interfaceName), macAddressText(macAddress),
      isGhn(isGhn)
{
}

void plcnetProtoGlue::mainLoop()
{
    while (!waitForStopSignal(1000)) {
    }
}
