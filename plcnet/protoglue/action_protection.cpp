/*
 * Applies and checks the --protect-actions setting: one function marks the four action endpoints
 * protected, the other vets the credentials at start.
 */
#include "plcnet/protoglue/action_protection.h"

#include "common/logging.h"

#include <iostream>

void protectActionEndpoints(ProtoGlue& glue)
{
    for (const char* name : {"SetUserDeviceName", "IdentifyDeviceStart", "IdentifyDeviceStop", "PairDeviceStart"})
        glue.endpoints.at(name).isProtected = true;
}

std::optional<int> checkActionProtection(bool protectActions, bool hasCredentials)
{
    if (protectActions && !hasCredentials) {
        std::cerr << "--protect-actions needs --username with --password, --password-file or --ha1" << std::endl;
        return 1;
    }
    // Credentials without protection protect nothing, so start goes on after a warning.
    if (!protectActions && hasCredentials)
        LOG_WARNING({"event", "Credentials given but no endpoint is protected"},
                    {"hint", "add --protect-actions to require them for the adapter actions"});
    return std::nullopt;
}
