/*
 * Builds raw HomePlug AV frames byte by byte for the tests and records what a dispatcher does with
 * them. ethernetFrame zero-fills a buffer of the given length and writes the addresses and
 * EtherType. Each family builder then adds the version byte, the little-endian MMTYPE and its
 * vendor bytes, and tests patch further fields with the put helpers. TRecordingDispatcher turns
 * every handler call into a Delivery in its public list, and Delivery::as rebuilds a typed record
 * from one of those entries.
 */
#pragma once
// Frame builders and a dispatcher that records every handler call, for the HomePlug AV tests.

#include "engine/messages/HomePlugAvMMEs.h"
#include "engine/messages/homeplugav/message_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace hpavtest {

using Bytes = std::vector<std::uint8_t>;

// localMac is the default destination and interface address. deviceMac, the default source, begins
// with the 00:B0:52 bytes the Thunder builders write as OUI. otherMac differs from localMac only
// in its last byte.
const MacAddress localMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const MacAddress deviceMac{{0x00, 0xB0, 0x52, 0xAA, 0xBB, 0xCC}};
const MacAddress otherMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};

// A frame in a vector of its own (any length, unlike UnknownPacket).
class VectorPacket : public IPacket {
public:
    // The frame is taken by value and moved in, so data() points into the packet's own vector for
    // as long as the packet lives.
    explicit VectorPacket(Bytes frame) : bytes(std::move(frame)) {}
    const std::uint8_t* data() const override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }

private:
    Bytes bytes;
};

// "01 0a ff" -> {0x01, 0x0A, 0xFF}; blanks are ignored.
inline Bytes hex(const std::string& text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    // std::stoul throws on a word that does not start with a hex digit, so a malformed string
    // fails the test with an exception.
    while (in >> word)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

inline Bytes frameBytes(const IPacket& packet)
{
    return Bytes(packet.data(), packet.data() + packet.size());
}

inline void put(Bytes& frame, std::size_t offset, std::initializer_list<std::uint8_t> values)
{
    // Uses at(), so a write past the end throws std::out_of_range instead of growing the frame;
    // every builder must size the frame first.
    for (std::uint8_t value : values)
        frame.at(offset++) = value;
}

inline void putU16le(Bytes& frame, std::size_t offset, std::uint16_t value)
{
    // Low byte first: 0xA001 writes 0x01 at offset and 0xA0 at offset + 1.
    put(frame, offset, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

inline void putU32le(Bytes& frame, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        frame.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putMac(Bytes& frame, std::size_t offset, const MacAddress& address)
{
    for (std::size_t i = 0; i < MacAddress::length; ++i)
        frame.at(offset + i) = address[i];
}

inline void putText(Bytes& frame, std::size_t offset, const std::string& text)
{
    for (char c : text)
        frame.at(offset++) = static_cast<std::uint8_t>(c);
}

inline Bytes ethernetFrame(std::uint16_t etherType, std::size_t length, const MacAddress& destination = localMac,
                           const MacAddress& source = deviceMac)
{
    // The length counts the whole frame, header included, and must be at least 14 for the writes
    // below; bytes not written stay zero.
    Bytes frame(length, 0);
    putMac(frame, 0, destination);
    putMac(frame, 6, source);
    // The EtherType goes high byte first, unlike the little-endian MMTYPE that the family builders
    // write after it.
    put(frame, 12, {static_cast<std::uint8_t>(etherType >> 8), static_cast<std::uint8_t>(etherType)});
    return frame;
}

// Vendor version 0 form, OUI 00:B0:52.
inline Bytes thunderV0(std::uint16_t mmtype, std::size_t length, const MacAddress& destination = localMac)
{
    Bytes frame = ethernetFrame(0x88E1, length, destination);
    // Byte 14 holds the version, 0 here, with MMTYPE at bytes 15 and 16 and the OUI straight after
    // at 17.
    frame.at(14) = 0;
    putU16le(frame, 15, mmtype);
    put(frame, 17, {0x00, 0xB0, 0x52});
    return frame;
}

// Vendor version 1 form, fragment info 0 0, OUI 00:B0:52.
inline Bytes thunderV1(std::uint16_t mmtype, std::size_t length)
{
    Bytes frame = ethernetFrame(0x88E1, length);
    frame.at(14) = 1;
    putU16le(frame, 15, mmtype);
    // Bytes 17 and 18 stay zero, so the OUI lands two bytes later than in thunderV0.
    put(frame, 19, {0x00, 0xB0, 0x52});
    return frame;
}

inline Bytes standardV1(std::uint16_t mmtype, std::size_t length)
{
    Bytes frame = ethernetFrame(0x88E1, length);
    frame.at(14) = 1;
    putU16le(frame, 15, mmtype);
    return frame;
}

inline Bytes sigmaFrame(std::uint16_t mmtype, std::uint16_t subtype, std::size_t length)
{
    Bytes frame = ethernetFrame(0x88E1, length);
    frame.at(14) = 1;
    putU16le(frame, 15, mmtype);
    // Same layout as thunderV1 with another OUI, plus a little-endian subtype in bytes 22 and 23,
    // so the length must be at least 24.
    put(frame, 19, {0x00, 0x16, 0xE8});
    putU16le(frame, 22, subtype);
    return frame;
}

inline Bytes gigleFrame(std::uint16_t mmtype, std::size_t length, std::uint8_t byte22 = 1)
{
    Bytes frame = ethernetFrame(0x8912, length);
    frame.at(14) = 1;
    putU16le(frame, 15, mmtype);
    put(frame, 19, {0x00, 0x1F, 0x84});
    frame.at(22) = byte22;
    return frame;
}

// One handler call as the recording dispatcher saw it, with a copy of its record.
struct Delivery {
    std::string handler;
    MacAddress interfaceAddress;
    Bytes record;
    std::size_t frameLength;

    template <typename Record>
    Record as() const
    {
        // A size mismatch is reported but is not fatal, so the record is still built and later
        // checks still run.
        EXPECT_EQ(record.size(), Record::recordLength) << handler;
        return Record(record.data(), frameLength);
    }
};

template <typename Base>
class TRecordingDispatcher : public Base {
public:
// Expands once per entry of HOMEPLUGAV_MESSAGES into an override that stores the handler's name as
// a string literal. The record is passed to keep as a HomePlugAvMMEs::CRecord, so every record
// type must convert to it.
#define HPAV_RECORDING_HANDLER(handler, Record, ...)                                                \
    void handler(const MacAddress& interfaceAddress, const HomePlugAvMMEs::Record& record) override \
    {                                                                                               \
        keep(#handler, interfaceAddress, record);                                                   \
    }
    HOMEPLUGAV_MESSAGES(HPAV_RECORDING_HANDLER)
#undef HPAV_RECORDING_HANDLER

    void onUnhandled(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        deliveries.push_back({"onUnhandled", interfaceAddress, frameBytes(frame), frame.size()});
    }

    bool deliver(const Bytes& frame, const MacAddress& interfaceAddress = localMac)
    {
        // Wraps a copy of the frame and returns dispatch's result unchanged.
        return this->dispatch(interfaceAddress, VectorPacket(frame));
    }

    // The handler that took the single delivery so far ("" when there was none or several).
    std::string onlyHandler() const
    {
        return deliveries.size() == 1 ? deliveries.front().handler : std::string();
    }

    std::vector<Delivery> deliveries;

private:
    void keep(const char* handler, const MacAddress& interfaceAddress, const HomePlugAvMMEs::CRecord& record)
    {
        deliveries.push_back(
            {handler, interfaceAddress, Bytes(record.data(), record.data() + record.size()), record.frameLength()});
    }
};

using RecordingDispatcher = TRecordingDispatcher<HomePlugAvMMEs::CDispatcher>;
using RecordingReassembler = TRecordingDispatcher<HomePlugAvMMEs::CReassemblingDispatcher>;

} // namespace hpavtest
