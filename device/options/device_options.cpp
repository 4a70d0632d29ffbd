/*
 * Assembles deviceEndpoint's options from the shared helpers and adds the ubus socket path, which
 * is written into the caller's string.
 */
#include "device/options/device_options.h"

#include "device/tarni/ubus.h"

namespace po = boost::program_options;

po::options_description describeDeviceOptions(ServiceOptions& service, std::string& ubusSocket)
{
    po::options_description description = makeOptionsDescription();
    addHelpOption(description);
    addPortOption(description, service, 14791);
    addDigestOptions(description, service);
    addTlsOptions(description, service);
    addAllowedHostOption(description, service);
    addLogOptions(description, service);
    // Registers both --ubus-socket and -s; when the option is absent, ubusSocket receives
    // defaultUbusSocketPath once the parsed values are notified.
    description.add_options()("ubus-socket,s",
                              po::value<std::string>(&ubusSocket)->default_value(defaultUbusSocketPath),
                              "set path of the ubus socket");
    addVersionOption(description);
    return description;
}
