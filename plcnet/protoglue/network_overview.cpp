/*
 * Builds the GetNetworkOverview answer from discovery records. addDevices turns each local adapter
 * and each of its remotes into a Device through fillDevice. It adds a data rate for every
 * local-to-remote link and for every pair rate a remote reported. addAudioDevices adds audio
 * devices that carry only their address fields. fillDevice splits the product string into a name
 * and an id, parses the firmware version by family and writes MACs without separators.
 */
#include "plcnet/protoglue/network_overview.h"

#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "plcnet/protoglue/utf8_repair.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace NetworkOverview {

namespace {

using Device = plcnet::api::GetNetworkOverview::Device;
using DataRate = plcnet::api::GetNetworkOverview::DataRate;

// A run of digits from a version string: its value and its text as written.
struct Number {
    // value saturates in appendDigit while text keeps every digit, so checks use value and output
    // can show the digits as written, leading zeros included.
    std::uint64_t value = 0;
    std::string text;
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

void appendDigit(Number& number, char digit)
{
    // Saturates instead of overflowing: below limit, value*10+9 still fits in 64 bits, and once
    // value reaches limit it stays there, so a very long run compares as huge without wrapping.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 10 - 9;
    number.text += digit;
    number.value = number.value < limit ? number.value * 10 + static_cast<std::uint64_t>(digit - '0') : limit;
}

// Number runs from `start`: "-" and "." end a run and are skipped, any other non-digit ends the reading.
std::vector<Number> numberRuns(const std::string& version, std::size_t start)
{
    std::vector<Number> numbers;
    bool inRun = false;
    // Example: from "1.2-03x4" the runs are 1, 2 and 03 (value 3, text "03"); the x ends the
    // reading, so 4 is never read, and doubled separators only end a run once.
    for (std::size_t i = start; i < version.size(); ++i) {
        const char c = version[i];
        if (c >= '0' && c <= '9') {
            if (!inRun)
                numbers.emplace_back();
            inRun = true;
            appendDigit(numbers.back(), c);
        } else if (c == '-' || c == '.') {
            inRun = false;
        } else {
            break;
        }
    }
    return numbers;
}

// Numbers separated by single "-" or "." from `start`; any other character ends the reading.
std::vector<Number> separatedNumbers(const std::string& version, std::size_t start)
{
    std::vector<Number> numbers;
    std::size_t i = start;
    // Unlike numberRuns, the reading also stops at a separator not followed by a digit: "1--2"
    // yields only 1, and a leading non-digit yields nothing.
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
        numbers.emplace_back();
        while (i < version.size() && version[i] >= '0' && version[i] <= '9')
            appendDigit(numbers.back(), version[i++]);
        if (i >= version.size() || (version[i] != '-' && version[i] != '.'))
            break;
        ++i;
    }
    return numbers;
}

// The HomePlug AV and Turbo rule: A.B.(C/10 mod 10)[.D] when A and B repeat the digits of C.
std::string homePlugVersion(const std::vector<Number>& n, bool asWritten)
{
    if (n.size() < 3 || n[0].value != n[2].value / 1000 || n[1].value != (n[2].value / 100) % 10)
        return std::string();
    // asWritten keeps each run's own digits, leading zeros included; otherwise the saturated value
    // is printed.
    auto show = [&](const Number& number) { return asWritten ? number.text : std::to_string(number.value); };
    std::string text = show(n[0]) + "." + show(n[1]) + "." + std::to_string((n[2].value / 10) % 10);
    if (n.size() >= 6 && n[3].value < 100)
        text += "." + show(n[3]);
    return text;
}

std::string pantherVersion(const std::string& version)
{
    // The prefixes are tried in order, the first match decides, and only the text after it is
    // parsed.
    static const char* const prefixes[] = {"FW-QCA7000-",  "FW-QCA7420-",  "FW-QCA7500-",  "FW-QCA7520-",
                                           "FW-QCA7550-",  "MAC-QCA7000-", "MAC-QCA7420-", "MAC-QCA7500-",
                                           "MAC-QCA7520-", "MAC-QCA7550-"};
    for (const char* prefix : prefixes) {
        if (!startsWith(version, prefix))
            continue;
        const std::vector<Number> n = numberRuns(version, std::strlen(prefix));
        // Example: six runs a to f with e below 100 give "a.b.c.e", skipping d; fewer than six
        // runs, or e of 100 or more, give an empty string.
        if (n.size() < 6 || n[4].value >= 100)
            return std::string();
        return n[0].text + "." + n[1].text + "." + n[2].text + "." + n[4].text;
    }
    return std::string();
}

std::string thunderVersion(const std::string& version)
{
    for (const char* prefix : {"INT6000-MAC-", "INT7400-MAC-", "QCA7450-MAC-"}) {
        if (startsWith(version, prefix))
            return homePlugVersion(numberRuns(version, std::strlen(prefix)), true);
    }
    return std::string();
}

std::string turboVersion(const std::string& version)
{
    const std::string prefix = "INT5500CS MAC-";
    if (!startsWith(version, prefix))
        return std::string();
    // Read with the stricter separatedNumbers and printed from values, so leading zeros are
    // dropped.
    return homePlugVersion(separatedNumbers(version, prefix.size()), false);
}

std::string ghnVersion(const std::string& version)
{
    // Only a version that starts with magic_ and holds a space is cut, to what follows the first
    // space; any other version is returned whole.
    const std::size_t space = version.find(' ');
    if (startsWith(version, "magic_") && space != std::string::npos)
        return version.substr(space + 1);
    return version;
}

std::string ipv4Text(std::uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    // inet_ntop reads the four bytes as they lie in memory, so the value must already be in
    // network byte order.
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

Device::Technology apiTechnology(int technology)
{
    switch (technology) {
    case Technology::thunder:
        return Device::HPAV_THUNDERBOLT;
    case Technology::panther:
        return Device::HPAV_PANTHER;
    case Technology::spirit:
        return Device::GHN_SPIRIT;
    default:
        return Device::UNKNOWN_TECHNOLOGY;
    }
}

void fillDevice(Device& device, const DeviceInfo& info, Device::Topology topology, const MacAddress& router)
{
    device.set_product_name(repairUtf8(productName(info.product)));
    device.set_product_id(repairUtf8(productId(info.product)));
    device.set_friendly_version(repairUtf8(friendlyVersion(info.technology, info.firmwareVersion, info.versionSuffix)));
    device.set_full_version(repairUtf8(info.firmwareVersion));
    device.set_user_device_name(repairUtf8(userDeviceName(info.userDeviceName)));
    device.set_user_network_name(repairUtf8(userNetworkName(info.userNetworkName)));
    device.set_mac_address(macToString(info.mac, ""));
    device.set_topology(topology);
    // Zero means no IPv4 address, and the field is then left unset.
    if (info.ipv4Address != 0)
        device.set_ipv4_address(ipv4Text(info.ipv4Address));
    device.set_technology(apiTechnology(info.technology));
    // Attached to the router when the router's MAC is among the adapter's bridged devices.
    device.set_attached_to_router(info.bridged.count(router) != 0);
    for (const MacAddress& bridged : info.bridged)
        device.add_bridged_devices(macToString(bridged, ""));
}

// A Panther reports a raw figure of 9.0 for a link it has no rate for.
double reportedRate(int technology, double rate, double raw)
{
    return technology == Technology::panther && raw == 9.0 ? 0.0 : rate;
}

void addDataRate(plcnet::api::GetNetworkOverview::LogicalNetwork& network, const MacAddress& from, const MacAddress& to,
                 int fromTechnology, const RateEntry& rates)
{
    // Rates are stated from the from-adapter's side, and the Panther correction uses that
    // adapter's technology.
    DataRate& rate = *network.add_data_rates();
    rate.set_mac_address_from(macToString(from, ""));
    rate.set_mac_address_to(macToString(to, ""));
    rate.set_tx_rate(reportedRate(fromTechnology, rates.txRate, rates.txRaw));
    rate.set_rx_rate(reportedRate(fromTechnology, rates.rxRate, rates.rxRaw));
}

} // namespace

std::string productName(const std::string& product)
{
    // Example: "Name [A;MT1]" gives "Name", "[A]" alone gives an empty name, and "Name [A" with no
    // closing bracket is returned whole.
    const std::size_t open = product.find(" [");
    if (open == std::string::npos)
        return startsWith(product, "[") ? std::string() : product;
    return product.find(']', open + 2) != std::string::npos ? product.substr(0, open) : product;
}

std::string productId(const std::string& product)
{
    const std::size_t open = product.find(" [");
    if (open == std::string::npos)
        return std::string();
    const std::size_t close = product.find(']', open + 2);
    if (close == std::string::npos)
        return std::string();
    const std::string list = product.substr(open + 2, close - open - 2);
    std::size_t start = 0;
    // Splits the bracket text on ';' and returns the first item that starts with MT. The <= bound
    // lets a last item with no ';' after it, or an empty list, be checked; start passes size only
    // after that item. Example: "Name [A1;MT2000]" gives "MT2000".
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        if (startsWith(item, "MT"))
            return item;
        start = end + 1;
    }
    return std::string();
}

std::string versionText(int technology, const std::string& version)
{
    switch (technology) {
    case Technology::turbo:
        return turboVersion(version);
    case Technology::thunder:
        return thunderVersion(version);
    case Technology::panther:
        return pantherVersion(version);
    case Technology::spirit:
        return ghnVersion(version);
    default:
        // Families without a parser keep the version string unchanged.
        return version;
    }
}

std::string friendlyVersion(int technology, const std::string& version, std::uint16_t suffix)
{
    // A family parser that rejects the version gives an empty text, so the result may be only the
    // suffix. Example: "1.2.3" with suffix 4 becomes "1.2.3-4".
    std::string text = versionText(technology, version);
    if (suffix != 0)
        text += "-" + std::to_string(suffix);
    return text;
}

std::string userDeviceName(const std::string& name)
{
    // Either of the two listed names is reported as no name.
    return name == "Intellon INT6000 HomePlugAV Device" || name == "Intellon Enabled Product" ? std::string() : name;
}

std::string userNetworkName(const std::string& name)
{
    return name == "Intellon INT6000 HomePlugAV Network" || name == "Intellon Enabled Network" ? std::string() : name;
}

std::string routerMacText(const std::string& output)
{
    // Keeps the leading run of hex digits, colons and dashes. Any other character, a trailing
    // newline included, cuts the text there; with none, the whole output is kept.
    return output.substr(0, output.find_first_not_of("abcdefABCDEF:-0123456789"));
}

void addDevices(const std::list<LocalDeviceRecord>& locals, const MacAddress& router,
                plcnet::api::GetNetworkOverview& overview)
{
    for (const LocalDeviceRecord& local : locals) {
        // Devices are added in order: the local adapter first, then each of its remotes.
        auto& network = *overview.mutable_network();
        fillDevice(*network.add_devices(), local.info, Device::LOCAL, router);
        for (const auto& [remoteMac, remote] : local.remotes) {
            fillDevice(*network.add_devices(), remote.info, Device::REMOTE, router);
            // The link rate runs from the local adapter to the remote; each pair rate the remote
            // reported then runs from the remote to its peer.
            addDataRate(network, local.info.mac, remote.info.mac, local.info.technology, remote.rates);
            for (const auto& [peer, rates] : ratesOf(remote.pairRates))
                addDataRate(network, remote.info.mac, peer, remote.info.technology, rates);
        }
    }
}

void addAudioDevices(const std::list<AudioDeviceRecord>& audios, plcnet::api::GetNetworkOverview& overview)
{
    for (const AudioDeviceRecord& audio : audios) {
        // Only the MAC and IPv4 address are set, and every other field keeps DeviceInfo's
        // defaults; an empty router address is passed for the router check.
        DeviceInfo info;
        info.mac = audio.deviceMac;
        info.ipv4Address = audio.ipv4Address;
        fillDevice(*overview.mutable_network()->add_devices(), info, Device::LOCAL, MacAddress());
    }
}

} // namespace NetworkOverview
