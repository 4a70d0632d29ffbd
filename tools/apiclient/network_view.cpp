/*
 * Turns the protobuf network overview into the view structs. networkView walks the devices in
 * their listed order, opens a new group at each local device and appends each later remote device
 * to the newest group. adapterView copies the per-device fields, and colonMac reformats MACs for
 * display. Link rates are looked up in the network's data_rates by the raw MAC texts, not by the
 * colon forms the views hold.
 */
#include "tools/apiclient/network_view.h"

#include "getnetworkoverview.pb.h"

namespace {

using Overview = plcnet::api::GetNetworkOverview;

// Any technology not listed, including values added to the enum later, shows as "unknown".
std::string technologyName(Overview::Device::Technology technology)
{
    switch (technology) {
    case Overview::Device::HPAV_THUNDERBOLT:
        return "HomePlug AV Thunder";
    case Overview::Device::HPAV_PANTHER:
        return "HomePlug AV Panther";
    case Overview::Device::GHN_SPIRIT:
        return "G.hn";
    default:
        return "unknown";
    }
}

AdapterView adapterView(const Overview::Device& device)
{
    AdapterView view;
    view.local = device.topology() == Overview::Device::LOCAL;
    view.mac = colonMac(device.mac_address());
    view.technology = technologyName(device.technology());
    view.name = device.user_device_name();
    view.networkName = device.user_network_name();
    view.ipv4 = device.ipv4_address();
    view.product = device.product_name();
    view.firmware = device.friendly_version();
    for (const std::string& host : device.bridged_devices())
        view.bridgedHosts.push_back(colonMac(host));
    view.attachedToRouter = device.attached_to_router();
    return view;
}

// The rates of the link from `localMac` to `remoteMac`, seen from the remote adapter.
void addLinkRates(const Overview::LogicalNetwork& network, const std::string& localMac, AdapterView& remote,
                  const std::string& remoteMac)
{
    // The first entry for the pair wins. When no entry matches, both optionals stay empty and the
    // table shows "-".
    for (const Overview::DataRate& rate : network.data_rates()) {
        if (rate.mac_address_from() == localMac && rate.mac_address_to() == remoteMac) {
            // The entry runs from local to remote, so what the local adapter transmits is what the
            // remote receives, and the reverse.
            remote.rxFromLocal = rate.tx_rate();
            remote.txToLocal = rate.rx_rate();
            return;
        }
    }
}

} // namespace

std::string colonMac(const std::string& mac)
{
    // "00B052200001" becomes "00:B0:52:20:00:01". A text of any other length comes back unchanged.
    // The digits are not checked to be hex.
    if (mac.size() != 12)
        return mac;
    std::string text;
    for (std::size_t i = 0; i < mac.size(); i += 2) {
        if (i != 0)
            text += ':';
        text += mac.substr(i, 2);
    }
    return text;
}

std::vector<LocalGroupView> networkView(const Overview& overview)
{
    std::vector<LocalGroupView> groups;
    const Overview::LogicalNetwork& network = overview.network();
    std::string localMac;
    for (const Overview::Device& device : network.devices()) {
        AdapterView view = adapterView(device);
        // A remote device listed before any local one opens a group of its own, so it is not
        // dropped. It then stands at the head of that group, and its MAC is used for the rate
        // lookups of the remotes after it.
        if (view.local || groups.empty()) {
            // The raw MAC is kept because data_rates use the overview's form, while view.mac is
            // already in colon form.
            localMac = device.mac_address();
            groups.push_back(LocalGroupView{std::move(view), {}});
            continue;
        }
        view.seenThrough = groups.back().local.mac;
        addLinkRates(network, localMac, view, device.mac_address());
        groups.back().remotes.push_back(std::move(view));
    }
    return groups;
}
