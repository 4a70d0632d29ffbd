/*
 * Builds the plcnet command line by interleaving the shared service options from the common
 * helpers with plcnet's own. Each option is bound directly to a field of PlcnetOptions or
 * ServiceOptions, so parsing fills those structs in place. The order of the calls is the order of
 * the help listing. The network type is validated by a notifier when the parsed values are
 * notified, and a bad value ends that step with a po::error.
 */
#include "plcnet/options/plcnet_options.h"

#include "engine/messages/GhnMMs.h"

namespace po = boost::program_options;

namespace {

void checkNetworkType(const std::string& type)
{
    // Only these three exact lowercase spellings pass, and the message quotes the rejected value
    // as given.
    if (type != "ghn" && type != "hpav" && type != "auto")
        throw po::error("network type must be ghn, hpav or auto, not \"" + type + "\"");
}

} // namespace

po::options_description describePlcnetOptions(ServiceOptions& service, PlcnetOptions& plcnet)
{
    po::options_description description = makeOptionsDescription();
    addHelpOption(description);
    addPortOption(description, service, 47912);
    // An empty interface name stands for every interface, as the start-up log shows it.
    description.add_options()("interface,i", po::value<std::string>(&plcnet.interfaceName)->default_value(""),
                              "set interface")(
        "network-type,n",
        po::value<std::string>(&plcnet.networkType)->default_value("auto")->notifier(checkNetworkType),
        "set network type [ghn|hpav|auto]; auto discovers both and acts on each adapter by its family")(
        "older-families", po::bool_switch(&plcnet.olderFamilies)->default_value(false),
        "also discover HomePlug 1.0, Verev, Gigle and Sigma adapters (listed with an unknown technology)");
    addDigestOptions(description, service);
    // Whether credentials accompany this switch is checked at start, not while parsing.
    description.add_options()("protect-actions", po::bool_switch(&plcnet.protectActions)->default_value(false),
                              "require digest auth (and POST) for SetUserDeviceName, IdentifyDeviceStart, "
                              "IdentifyDeviceStop and PairDeviceStart; needs --username with a password or ha1");
    addTlsOptions(description, service);
    addAllowedHostOption(description, service);
    description.add_options()("router-detection-script,r",
                              po::value<std::string>(&plcnet.routerDetectionScript)->default_value(""),
                              "set path to router detection script");
    addLogOptions(description, service);
    // With the empty default no local MAC address is set.
    description.add_options()("mac-address,m", po::value<std::string>(&plcnet.macAddress)->default_value(""),
                              "set MAC address of the local device");
    // The help listing names the default without showing it.
    description.add_options()(
        "lcmp-password",
        po::value<std::string>(&plcnet.lcmpPassword)->default_value(GhnMMs::defaultLcmpPassword, "built-in default"),
        "set access password for G.hn LCMP parameter requests");
    // Version comes last so that it also closes the help listing.
    addVersionOption(description);
    return description;
}
