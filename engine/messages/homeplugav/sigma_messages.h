#pragma once
// Messages of the Sigma family (EtherType 0x88E1, vendor version 1 form with subtype,
// OUI 00:16:E8): ping, network information, the rate tables read from memory and flash parameters.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"
#include "engine/messages/homeplugav/thunder_network_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HomePlugAvMMEs {

// Every read-memory answer echoes the memory address it was read from here (32 bits).
constexpr std::size_t memoryAddressOffset = 27;

// The memory addresses that read-memory requests ask for and their answers echo, as 32-bit little-endian numbers
// (the receive rate table at 0xEC000000 travels as the bytes 00 00 00 EC).
namespace SigmaMemory {
constexpr std::uint32_t rxRates = 0xEC000000;
constexpr std::uint32_t txRates = 0xE6800000;
constexpr std::uint32_t sdramSize = 0xE6400000;
constexpr std::uint32_t aclcData = 0xE5800000;
constexpr std::uint32_t stats = 0xE0000000;
constexpr std::uint32_t clearpath = 0x54000310;
constexpr std::uint32_t snr = 0xEF000000;
constexpr std::uint32_t agc = 0xE9400000;
constexpr std::uint32_t snrWrite = 0xED000000;
// Watchdog answers echo any address of this range, both ends included.
constexpr std::uint32_t watchdogFirst = 0xE0C00000;
constexpr std::uint32_t watchdogLast = 0xE0C00C00;
} // namespace SigmaMemory

// One station of a Sigma rate table with its two figures (Mbit/s-like, in double precision).
struct SigmaStationRate {
    MacAddress station;
    double rate;
    double raw;
};

namespace SigmaPing {
constexpr std::uint16_t requestType = 0xA000;
class CRequest : public TRequest<24> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<51> {
public:
    using TRecord::TRecord;
    // 1 when the answer speaks for a remote device, 0 for the local one.
    std::uint8_t status() const { return byteAt(26); }
    bool isRemote() const { return status() == 1; }
    std::string version() const { return textAt(27, 23); }
};
} // namespace SigmaPing

namespace SigmaNetworkInfo {
constexpr std::uint16_t requestType = 0xB000;
class CRequest : public TRequest<24> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<43> {
public:
    using TRecord::TRecord;
    NetworkIdentifier networkId() const;
    std::uint8_t shortNetworkId() const { return byteAt(32); }
    std::uint8_t tei() const { return byteAt(33); }
    MacAddress ccoAddress() const { return macAt(35); }
};
} // namespace SigmaNetworkInfo

namespace SigmaReadMemRxRates {
constexpr std::uint16_t requestType = 0xB000;
class CRequest : public TRequest<32> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1192> {
public:
    using TRecord::TRecord;
    std::uint32_t address() const { return u32le(memoryAddressOffset); }
    // At most 20 entries, up to the first all-zero station address.
    std::vector<SigmaStationRate> stationRates() const;
};
} // namespace SigmaReadMemRxRates

namespace SigmaReadMemTxRates {
constexpr std::uint16_t requestType = 0xB000;
class CRequest : public TRequest<32> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1132> {
public:
    using TRecord::TRecord;
    std::uint32_t address() const { return u32le(memoryAddressOffset); }
    std::vector<SigmaStationRate> stationRates() const;
};
} // namespace SigmaReadMemTxRates

namespace SigmaFlashReadParam {
constexpr std::uint16_t requestType = 0xB000;
constexpr std::size_t nameLength = 23;
constexpr std::size_t maxValueLength = 867;
constexpr const char* manufacturerString = "Mfrhfid";
constexpr const char* userString = "Usrhfid";
class CRequest : public TRequest<49> {
public:
    // `name` is sent NUL-padded in a 23-byte field (longer names are cut to 23 bytes).
    CRequest(const MacAddress& destination, const MacAddress& source, const std::string& name);
};
class CConfirm : public TRecord<917> {
public:
    static constexpr std::size_t valueLengthOffset = 48;
    static constexpr std::size_t valueOffset = 50;
    using TRecord::TRecord;
    std::string name() const { return textAt(25, nameLength); }
    std::uint16_t announcedValueLength() const { return u16le(valueLengthOffset); }
    // At most 867 bytes; the dispatcher checks the frame holds them.
    std::size_t valueLength() const;
    std::string value() const { return bytesAt(valueOffset, valueLength()); }
    std::string valueText() const { return textAt(valueOffset, valueLength()); }
};
} // namespace SigmaFlashReadParam

} // namespace HomePlugAvMMEs
