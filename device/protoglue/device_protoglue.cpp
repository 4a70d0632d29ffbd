#include "device/protoglue/device_protoglue.h"

deviceProtoGlue::deviceProtoGlue() = default;
