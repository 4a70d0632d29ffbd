#pragma once
// Messages of the Gigle family (EtherType 0x8912, OUI 00:1F:84): discovery, information text,
// parameters, network information and statistics, restart and the pairing command.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace HomePlugAvMMEs {

namespace GigleDiscovery {
constexpr std::uint16_t requestType = 0xA070;
class CRequest : public TRequest<39> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<89> {
public:
    using TRecord::TRecord;
    std::uint8_t deviceKind() const { return byteAt(23); }
    // Kinds 2 and 3 answer for a device that is not on the local segment.
    bool isRemote() const { return deviceKind() == 2 || deviceKind() == 3; }
    std::uint8_t nameLength() const { return byteAt(24); }
    // A length byte of 65 ('A') or more means the full 64-byte field; the name ends at the first NUL.
    std::string name() const { return textAt(25, nameLength() >= 65 ? 64 : nameLength()); }
};
} // namespace GigleDiscovery

namespace GigleInfo {
constexpr std::uint16_t requestType = 0xA04C;
// The info text names the firmware version after this word.
constexpr std::string_view versionMarker = "Version ";
class CRequest : public TRequest<23> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1514> {
public:
    static constexpr std::size_t itemCountOffset = 47;
    static constexpr std::size_t itemLength = 5;
    // The items follow their count byte; four more bytes, then the text length byte and the text.
    static constexpr std::size_t textLengthOffsetAfter(std::size_t items)
    {
        return itemCountOffset + 1 + itemLength * items + 4;
    }
    using TRecord::TRecord;
    std::uint32_t versionNumber() const { return u32le(31); }
    std::uint8_t itemCount() const { return byteAt(itemCountOffset); }
    std::uint8_t textLength() const { return byteAt(textLengthOffset()); }
    // The information text without leading and trailing newline characters.
    std::string infoText() const;
    // The run of digits and dots after "Version " in the text, or else the version number in decimal.
    std::string firmwareVersion() const;

private:
    std::size_t textLengthOffset() const { return textLengthOffsetAfter(itemCount()); }
};
} // namespace GigleInfo

namespace GigleGetParam {
constexpr std::uint16_t requestType = 0xA05C;
constexpr std::size_t maxValueLength = 1478;
class CRequest : public TRequest<25> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint16_t parameterIndex);
};
class CConfirm : public TRecord<1504> {
public:
    static constexpr std::size_t elementCountOffset = 23;
    static constexpr std::size_t elementSizeOffset = 24;
    static constexpr std::size_t valueOffset = 26;
    using TRecord::TRecord;
    std::uint8_t elementCount() const { return byteAt(elementCountOffset); }
    std::uint16_t elementSize() const { return u16le(elementSizeOffset); }
    // count x size bytes, at most 1478; the dispatcher checks the frame holds them.
    std::size_t valueLength() const;
    std::string value() const { return bytesAt(valueOffset, valueLength()); }
    std::string valueText() const { return textAt(valueOffset, valueLength()); }
};
} // namespace GigleGetParam

namespace GigleNetworkInfo {
constexpr std::uint16_t requestType = 0xA028;
inline constexpr EntryList networks{23, 24, 19};
struct Network {
    std::uint8_t tei;
    MacAddress ccoAddress;
};
class CRequest : public TRequest<25> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1506> {
public:
    using TRecord::TRecord;
    std::uint8_t networkCount() const { return byteAt(networks.countOffset); }
    Network network(std::size_t index) const;
};
} // namespace GigleNetworkInfo

namespace GigleNetworkStats {
constexpr std::uint16_t requestType = 0xA02C;
inline constexpr EntryList stations{23, 24, 10};
struct Station {
    MacAddress address;
    std::uint16_t txFigure; // 11 bits
    std::uint16_t rxFigure; // 11 bits
};
class CRequest : public TRequest<31> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1514> {
public:
    using TRecord::TRecord;
    std::uint8_t stationCount() const { return byteAt(stations.countOffset); }
    Station station(std::size_t index) const;
};
} // namespace GigleNetworkStats

namespace GigleSetParam {
constexpr std::uint16_t requestType = 0xA058;
constexpr std::size_t maxValueLength = 1474;
// Request fields: element count (one byte), value length (16 bits), then the value.
constexpr std::size_t elementCountOffset = 25;
constexpr std::size_t valueLengthOffset = 26;
constexpr std::size_t valueOffset = 28;
class CRequest : public TRequest<valueOffset + maxValueLength> {
public:
    // Writes one element of `length` bytes (at most 1474; the length field says what was sent).
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint16_t parameterIndex,
             const std::uint8_t* value, std::size_t length);
    // 28 plus element count times value length, as the frame says.
    std::size_t size() const override;
};
class CConfirm : public TRecord<24> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(23); }
};
} // namespace GigleSetParam

namespace GigleStaRestart {
constexpr std::uint16_t requestType = 0xA020;
class CRequest : public TRequest<23> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
using CConfirm = TRecord<24>;
} // namespace GigleStaRestart

namespace GigleUkeCmd {
constexpr std::uint16_t requestType = 0xA08C;
class CRequest : public TRequest<24> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t command);
};
class CConfirm : public TRecord<24> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(23); }
};
} // namespace GigleUkeCmd

} // namespace HomePlugAvMMEs
