#pragma once
// Digest authentication for the adapter actions, when the operator asks for it with --protect-actions. Without
// it no plcnetapi endpoint is protected, as callers of the API have always found it.

#include "common/protoglue/common_protoglue.h"

#include <optional>

// Marks SetUserDeviceName, IdentifyDeviceStart, IdentifyDeviceStop and PairDeviceStart protected in `glue`'s
// table: with credentials configured they answer POST only and need a valid digest.
void protectActionEndpoints(ProtoGlue& glue);

// Start-up check of the protection settings: 1 after a message on standard error when the actions are to be
// protected but no credentials are given; one WARNING line when credentials are given and nothing is protected.
std::optional<int> checkActionProtection(bool protectActions, bool hasCredentials);
