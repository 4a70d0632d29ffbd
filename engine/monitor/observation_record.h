#pragma once
// What the devices answered, per device and local interface, before it is turned into device
// records: the HomePlug AV observations with their thirteen aged attributes and per-cycle state,
// and the G.hn observations filled from discovery answers and LCMP reads.

#include "engine/monitor/aged.h"
#include "engine/monitor/device_records.h"
#include "engine/packet/mac_address.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One station of a Sigma receive-rate table, kept between the two rate reads.
struct StationFigures {
    MacAddress station;
    double rate = 0.0;
    double raw = 0.0;
};

struct ObservationRecord {
    // Per-cycle state, cleared by the cycle reset.
    bool local = false;
    int technology = 0;
    std::set<MacAddress> stations;
    bool networkInfoRequested = false;
    std::uint32_t nameReadState = 0; // 0, or the parameter-block user-data offset from the NVM header
    int pantherPortState = 0;        // 0 none, 1 first port asked, 2 second port asked
    std::vector<StationFigures> receiveRates;

    // The thirteen aged attributes.
    Aged<std::string> firmwareVersion;  // 1
    Aged<std::string> product;          // 2
    Aged<std::string> userDeviceName;   // 3
    Aged<std::string> userNetworkName;  // 4
    Aged<std::uint16_t> versionSuffix;  // 5
    Aged<SharedRateMap> rates;          // 6
    Aged<EthernetState> ethernet;       // 7
    Aged<MacAddress> networkMaster;     // 8
    Aged<std::set<MacAddress>> bridged; // 9
    Aged<std::string> networkId;        // 10
    Aged<std::uint8_t> shortNetworkId;  // 11
    Aged<std::uint8_t> tei;             // 12
    Aged<std::uint8_t> deviceAttribute; // 13

    bool dead = false;

    // Calls `visit` with each of the thirteen attributes in order.
    template <typename Visitor>
    void forEachAttribute(Visitor&& visit)
    {
        visitAll(*this, visit);
    }
    template <typename Visitor>
    void forEachAttribute(Visitor&& visit) const
    {
        visitAll(*this, visit);
    }

    bool hasUnknownAttribute() const
    {
        bool unknown = false;
        forEachAttribute([&](const auto& attribute) { unknown = unknown || !attribute.isKnown(); });
        return unknown;
    }

private:
    template <typename Self, typename Visitor>
    static void visitAll(Self& self, Visitor& visit)
    {
        visit(self.firmwareVersion);
        visit(self.product);
        visit(self.userDeviceName);
        visit(self.userNetworkName);
        visit(self.versionSuffix);
        visit(self.rates);
        visit(self.ethernet);
        visit(self.networkMaster);
        visit(self.bridged);
        visit(self.networkId);
        visit(self.shortNetworkId);
        visit(self.tei);
        visit(self.deviceAttribute);
    }
};

struct GhnObservation {
    bool local = false;             // it answered a discovery
    bool discoveryAnswered = false; // it answered SpiritMacDiscover itself
    bool readRequested = false;     // an LCMP read has been sent to it
    bool readAnswered = false;      // an LCMP read confirmation came back from it
    std::string product;
    std::string firmwareVersion;
    std::string userDeviceName;
    RateMap rates;
    std::uint32_t ipv4Address = 0; // network byte order
    std::uint32_t features = 0;
    std::set<MacAddress> bridged;
    MacAddress domainMaster;
};
