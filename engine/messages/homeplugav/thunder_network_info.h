#pragma once
// Network information of the Thunder and Panther families: the version 0 answer with one-byte
// rates and the version 1 answer with 16-bit rates and coupling codes.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <array>
#include <cstdint>

namespace HomePlugAvMMEs {

using NetworkIdentifier = std::array<std::uint8_t, 7>;

namespace ThunderNetworkInfo {
constexpr std::uint16_t requestType = 0xA038;
// An average rate byte of 0xFF means the rate does not fit; ask again with ThunderNetworkInfoV1.
constexpr std::uint8_t rateOverflow = 0xFF;
inline constexpr EntryList stations{38, 39, 15};
struct Station {
    MacAddress address;
    std::uint8_t tei;
    MacAddress bridgedAddress;
    std::uint8_t txRate; // average PHY rate towards the station
    std::uint8_t rxRate; // average PHY rate from the station
};
class CRequest : public TRequest<20> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1509> {
public:
    using TRecord::TRecord;
    NetworkIdentifier networkId() const;
    std::uint8_t shortNetworkId() const { return byteAt(28); }
    std::uint8_t tei() const { return byteAt(29); }
    MacAddress ccoAddress() const { return macAt(31); }
    // The dispatcher only hands over confirmations whose station entries all lie inside the frame.
    std::uint8_t stationCount() const { return byteAt(stations.countOffset); }
    Station station(std::size_t index) const;
};
} // namespace ThunderNetworkInfo

namespace ThunderNetworkInfoV1 {
constexpr std::uint16_t requestType = 0xA038;
inline constexpr EntryList stations{54, 60, 24};
struct Station {
    MacAddress address;
    std::uint8_t tei;
    MacAddress bridgedAddress;
    std::uint16_t txRate;
    std::uint8_t coupling; // high nibble: transmit coupling, low nibble: receive coupling
    std::uint16_t rxRate;
};
class CRequest : public TRequest<26> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
// Room for all 255 stations the count byte can announce: with more than 60 stations the answer
// arrives in fragments and the joined message is longer than one frame.
class CConfirm : public TRecord<60 + 24 * 255> {
public:
    using TRecord::TRecord;
    NetworkIdentifier networkId() const;
    std::uint8_t shortNetworkId() const { return byteAt(37); }
    std::uint8_t tei() const { return byteAt(38); }
    MacAddress ccoAddress() const { return macAt(44); }
    std::uint8_t stationCount() const { return byteAt(stations.countOffset); }
    Station station(std::size_t index) const;
};
} // namespace ThunderNetworkInfoV1

} // namespace HomePlugAvMMEs
