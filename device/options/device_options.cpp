#include "device/options/device_options.h"

namespace po = boost::program_options;

po::options_description describeDeviceOptions(ServiceOptions& service)
{
    po::options_description description = makeOptionsDescription();
    addHelpOption(description);
    addPortOption(description, service, 14791);
    addDigestOptions(description, service);
    addLogOptions(description, service);
    return description;
}
