#pragma once

#include "common/command_line.h"

#include <string>

// The command line of deviceEndpoint, in the order of its help listing.
boost::program_options::options_description describeDeviceOptions(ServiceOptions& service, std::string& ubusSocket);
