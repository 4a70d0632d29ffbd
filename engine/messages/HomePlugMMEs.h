#pragma once
// HomePlug 1.0 management messages (EtherType 0x887B) of the Int51 and Turbo chip families: the
// request frames the network monitor sends, readers for the answer fields it uses, and the dispatcher.
//
// Frame layout after the Ethernet header: MCTRL at 14 (entry count in the low 7 bits), then the first
// management entry: MEHDR (entry type) at 15, MELEN at 16, MELEN data bytes from 17.

#include "engine/messages/frame_buffer.h"
#include "engine/tasks/packet_receiver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HomePlugMMEs {

constexpr std::uint16_t etherType = 0x887B;

// Statistics request ("StatReq").
namespace ParamsAndStats {
class CRequest : public CFrameBuffer {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
} // namespace ParamsAndStats

namespace Int51NetStat {
class CRequest : public CFrameBuffer {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};

constexpr std::size_t stationCount = 15;

struct Station {
    MacAddress address;           // bit 0 of the first byte cleared
    bool flagged = false;         // bit 0 of the first byte as received
    std::uint16_t rateFigure = 0; // little-endian figure of the entry
};

// The 15 station entries of an answer as handed to onInt51NetStatConfirm; false when the frame is too
// short to hold them.
bool readStations(const IPacket& answer, std::vector<Station>& stations);
} // namespace Int51NetStat

// Turbo device description ("DevDsc").
namespace TurboDeviceDescription {
class CRequest : public CFrameBuffer {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};

struct Description {
    bool speaksForRemote = false; // the answering adapter describes a remote device
    std::string first;
    std::string second;
};

// The description of an answer as handed to onTurboDeviceDescriptionConfirm; false when a string
// reaches beyond the entry data.
bool readDescription(const IPacket& answer, Description& description);
} // namespace TurboDeviceDescription

// Turbo transmit channel capacities ("ChannelCapacitiesTx").
namespace TurboChannelCapacities {
class CRequest : public CFrameBuffer {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};

struct Capacity {
    MacAddress address;
    std::uint16_t figure = 0; // big-endian in the frame
};

// The entries of an answer as handed to onTurboChannelCapacitiesConfirm; false when the frame does not
// hold the entry data.
bool readCapacities(const IPacket& answer, std::vector<Capacity>& capacities);
} // namespace TurboChannelCapacities

// Claims every 0x887B frame addressed to the interface or to a group address. Recognised answers go
// to their handler as a zero-padded copy of fixed length (the frame's first bytes, zeros after them);
// everything else goes to onUnhandled as received.
class CDispatcher : public IPacketDispatcher {
public:
    virtual ~CDispatcher() = default;

    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    virtual void onSetNetworkEncKeyConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy17*/) {}
    virtual void onParamsAndStatsConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy39*/) {}
    virtual void onMessage19(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy68*/) {}
    virtual void onInt51NetStatConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy204*/) {}
    virtual void onTurboDeviceDescriptionConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy91*/) {}
    virtual void onTurboChannelCapacitiesConfirm(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy277*/) {}
    virtual void onMessage13x20(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy1514*/) {}
    virtual void onMessage13x21(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy27*/) {}
    virtual void onUnhandled(const MacAddress& /*interfaceAddress*/, const IPacket& /*frame*/) {}
};

} // namespace HomePlugMMEs
