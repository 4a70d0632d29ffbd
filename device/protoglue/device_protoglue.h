#pragma once

#include "common/protoglue/common_protoglue.h"

// Ties the HTTP front of deviceEndpoint to the platform configuration layer.
class deviceProtoGlue : public ProtoGlue {
public:
    deviceProtoGlue();
};
