#pragma once
// G.hn ("Spirit") management messages: the LLC/SNAP discovery frame, the LCMP parameter read and
// write requests (EtherType 0x22E3) whose parameter block travels encrypted with a key derived from the
// LCMP access password, the parsing of their confirmations, and the dispatcher.

#include "engine/messages/frame_buffer.h"
#include "engine/messages/ghn/ghn_fault.h"
#include "engine/tasks/packet_receiver.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace GhnMMs {

// The access password the adapters are shipped with. It is only the default of the "lcmp-password"
// setting; code that sends LCMP requests takes the configured password, and nothing ever logs it.
constexpr char defaultLcmpPassword[] = "Tq7wXbe4KuLs9pRfzN2";

constexpr std::uint16_t lcmpEtherType = 0x22E3;

namespace SpiritMacDiscover {
// The G.hn multicast address used when discovery has no specific target.
constexpr MacAddress multicastAddress{{0x01, 0x19, 0xA7, 0x52, 0x76, 0x96}};

// The 60-byte 802.3 LLC/SNAP discovery request.
class CRequest : public CFrameBuffer {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};

// An 802.3 frame whose length field fits the frame and which carries the discovery answer's SNAP header.
bool isResponse(const IPacket& frame);
} // namespace SpiritMacDiscover

namespace LCMP {

// Parameter value types the program writes.
constexpr std::uint8_t textType = 0x0A;
constexpr std::uint8_t byteType = 0x07;
constexpr std::uint8_t statusType = 0x05;

// Entry types of the parameter lists in confirmations.
constexpr std::uint8_t readConfirmEntry = 0x24;
constexpr std::uint8_t writeConfirmEntry = 0x22;

// Most payload bytes one request frame carries (it then fills a 1514-byte frame).
constexpr std::size_t maxPayloadLength = 1481;

// One parameter of a parsed confirmation.
struct Parameter {
    std::vector<std::uint8_t> value;
    std::uint8_t type = 0;
    bool error = false; // the value item was flagged 0x02

    // Clear error flag, or a zero status code: type 5 and the first four of at least four bytes zero.
    bool isGood() const;
    std::string text() const { return std::string(value.begin(), value.end()); }
};
using Parameters = std::map<std::string, Parameter>;

// One value to write: its bytes and its type byte.
struct Value {
    std::vector<std::uint8_t> bytes;
    std::uint8_t type = textType;
};
using Values = std::map<std::string, Value>;

// A request frame. When the parameters do not fit one frame, or the encryption fails, the request is
// empty (size 0) and a developer trace says why.
class CRequestFrame : public CFrameBuffer {
protected:
    CRequestFrame(const MacAddress& destination, const MacAddress& source, std::uint16_t messageId,
                  std::uint16_t marker, const std::string& password, std::vector<std::uint8_t> parameterBlock);
};

namespace Read {
constexpr std::uint16_t requestId = 0x160;
constexpr std::uint16_t confirmId = 0x161;
constexpr std::uint16_t marker = 0x0912;

// Reads the named parameters, in the given order.
class CRequest : public CRequestFrame {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, const std::string& password,
             const std::vector<std::string>& names);
};
} // namespace Read

namespace Write {
constexpr std::uint16_t requestId = 0x162;
constexpr std::uint16_t confirmId = 0x163;
constexpr std::uint16_t marker = 0xBEEF;

// Writes the values, in name order.
class CRequest : public CRequestFrame {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, const std::string& password,
             const Values& values);
};
} // namespace Write

// The message ID in bytes 15-16 of an LCMP frame, 0 when the frame is too short to hold it.
std::uint16_t messageId(const IPacket& frame);

// The request marker a confirmation echoes at bytes 25-26 (big-endian; Read::marker for a read
// confirmation), nothing when the frame is too short to hold it.
std::optional<std::uint16_t> confirmMarker(const IPacket& frame);

// The frame is a well-formed LCMP confirmation with message ID `confirmId` (0x161 or 0x163): lengths
// within the frame, payload head intact, the parameter block either clear or reaching to the payload end.
bool isConfirm(const IPacket& frame, std::uint16_t confirmId);
// The same test, telling why a frame is not such a confirmation (nothing when it is).
std::optional<GhnFault> confirmFault(const IPacket& frame, std::uint16_t confirmId);

// Parses a confirmation (as received or as handed to the dispatcher's handlers) whose parameter entries
// have type `expectedEntryType`. Any fault (frame not a confirmation, encrypted block not a multiple of
// eight bytes, an entry or item that does not fit, an unexpected entry type, non-zero padding after the
// end of the list) yields an empty map and a developer trace.
Parameters parseConfirm(const IPacket& frame, const std::string& password, std::uint8_t expectedEntryType);

} // namespace LCMP

// Claims LCMP frames (0x22E3) addressed to the interface or a group address, and every 802.3 frame whose
// length field fits the frame. Read and write confirmations go to their handlers as a zero-padded
// 1514-byte copy, discovery answers as a zero-padded 60-byte copy; other claimed frames, as received, to
// onUnhandled.
class CDispatcher : public IPacketDispatcher {
public:
    virtual ~CDispatcher() = default;

    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    virtual void onLcmpReadConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy1514*/) {}
    virtual void onLcmpWriteConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy1514*/) {}
    virtual void onSpiritMacDiscoverResponse(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy60*/) {}
    virtual void onUnhandled(const MacAddress& /*interfaceAddress*/, const IPacket& /*frame*/) {}
};

} // namespace GhnMMs
