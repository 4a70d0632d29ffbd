#pragma once
// What the monitor reports about each device: the records of local devices (attached to one of
// the program's interfaces), of remote devices reached over powerline through them, and of Verev
// audio devices.

#include "engine/packet/mac_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// Data rates between two devices in Mbit/s, and the device's own figures before conversion.
struct RateEntry {
    double txRate = 0.0;
    double rxRate = 0.0;
    double txRaw = 0.0;
    double rxRaw = 0.0;
    std::string txCoupling = "unknown";
    std::string rxCoupling = "unknown";

    friend bool operator==(const RateEntry& a, const RateEntry& b)
    {
        return a.txRate == b.txRate && a.rxRate == b.rxRate && a.txRaw == b.txRaw && a.rxRaw == b.rxRaw &&
               a.txCoupling == b.txCoupling && a.rxCoupling == b.rxCoupling;
    }
    friend bool operator!=(const RateEntry& a, const RateEntry& b) { return !(a == b); }
};

using RateMap = std::map<MacAddress, RateEntry>;
// A rate map as observed, shared read-only by every record that reports it.
using SharedRateMap = std::shared_ptr<const RateMap>;

// The map, or an empty one when there is none.
inline const RateMap& ratesOf(const SharedRateMap& rates)
{
    static const RateMap none;
    return rates ? *rates : none;
}

// The Ethernet port as the device reports it.
struct EthernetState {
    int linkState = 0; // 1 or 2 as reported (only 2 carries speed and duplex), 0 otherwise
    int speedMbps = 0; // 10, 100, 1000 or 0
    int duplex = 0;    // 1 half, 2 full, 0 unknown

    friend bool operator==(const EthernetState& a, const EthernetState& b)
    {
        return a.linkState == b.linkState && a.speedMbps == b.speedMbps && a.duplex == b.duplex;
    }
    friend bool operator!=(const EthernetState& a, const EthernetState& b) { return !(a == b); }
};

namespace Topology {
constexpr int local = 1;
constexpr int remote = 2;
} // namespace Topology

// The part common to local and remote records.
struct DeviceInfo {
    MacAddress mac;
    int technology = 0;
    int topology = 0;
    std::string firmwareVersion;
    std::string product;
    std::string userDeviceName;
    std::string userNetworkName;
    std::uint16_t versionSuffix = 0;
    std::uint8_t tei = 0;
    EthernetState ethernet;
    std::uint8_t deviceAttribute = 0;
    std::set<MacAddress> bridged;
    std::uint32_t ipv4Address = 0; // network byte order, 0 = unknown
    std::uint32_t features = 0;    // 0 = unknown
};

struct RemoteDeviceRecord {
    DeviceInfo info;
    // The local device's rates towards this device.
    RateEntry rates;
    // This device's own rates towards the other members of its network.
    SharedRateMap pairRates;
    // Version of the observed rate map last copied into `pairRates` (0: none), so that an
    // unchanged map is not compared again on every rebuild.
    std::uint64_t pairRatesVersion = 0;
};

struct LocalDeviceRecord {
    DeviceInfo info;
    MacAddress adapterMac; // the local interface it was seen through
    MacAddress networkMaster;
    std::string networkId; // raw identifier bytes
    std::uint8_t shortNetworkId = 0;
    std::map<MacAddress, RemoteDeviceRecord> remotes; // in MAC order
};

struct AudioDeviceRecord {
    MacAddress adapterMac;
    MacAddress deviceMac;
    std::uint32_t ipv4Address = 0; // the four bytes in transmission order
    std::uint8_t webFlag = 0;
    std::uint8_t secondFlag = 0;
    std::string baseUrl;
    std::string serviceUrl;
};
