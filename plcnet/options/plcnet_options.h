#pragma once

#include "common/command_line.h"

#include <string>

struct PlcnetOptions {
    std::string interfaceName;
    std::string networkType;
    std::string routerDetectionScript;
    std::string macAddress;
    std::string lcmpPassword;
    // The adapter actions need digest authentication (the overview never does).
    bool protectActions = false;
    bool olderFamilies = false;
};

// The command line of plcnetEndpoint, in the order of its help listing.
boost::program_options::options_description describePlcnetOptions(ServiceOptions& service, PlcnetOptions& plcnet);
