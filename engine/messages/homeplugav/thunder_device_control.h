#pragma once
// Device control of the Thunder and Panther families: reset, factory defaults, push-button
// pairing and the GPIO state change that makes the LEDs blink.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <cstdint>

namespace HomePlugAvMMEs {

namespace ThunderResetDevice {
constexpr std::uint16_t requestType = 0xA01C;
class CRequest : public TRequest<20> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<21> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
};
} // namespace ThunderResetDevice

namespace ThunderResetToFactoryDefaults {
constexpr std::uint16_t requestType = 0xA07C;
class CRequest : public TRequest<20> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<21> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
};
} // namespace ThunderResetToFactoryDefaults

namespace ThunderStartPushButtonEnc {
// Manufacturer-specific form: MMV 0 and no vendor OUI.
constexpr std::uint16_t requestType = 0x8000;
class CRequest : public TRequest<18> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t action);
};
class CConfirm : public TRecord<23> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(21); }
};
} // namespace ThunderStartPushButtonEnc

namespace ThunderGPIOStateChange {
constexpr std::uint16_t requestType = 0xA0BC;
constexpr std::uint16_t indicationType = 0xA0BE;
inline constexpr EntryList entries{25, 26, 4};
class CRequest : public TRequest<26> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
// The confirmation and the indication share this layout.
class CConfirm : public TRecord<1494> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t entryCount() const { return byteAt(entries.countOffset); }
    std::uint32_t entry(std::size_t index) const { return u32le(entries.offsetOf(index)); }
};
using CIndication = CConfirm;
} // namespace ThunderGPIOStateChange

} // namespace HomePlugAvMMEs
