#pragma once
// Numbers of the ubus wire protocol: message types, body attribute ids, status codes and limits.

#include <cstddef>
#include <cstdint>

namespace ubuswire {

enum class MessageType : std::uint8_t {
    hello = 0,
    status = 1,
    data = 2,
    ping = 3,
    lookup = 4,
    invoke = 5,
    addObject = 6,
    removeObject = 7,
    subscribe = 8,
    unsubscribe = 9,
    notify = 10,
    monitor = 11,
};

// Ids of the plain attributes that make up a message body.
enum class Attribute : std::uint8_t {
    unspec = 0,
    status = 1,
    objPath = 2,
    objId = 3,
    method = 4,
    objType = 5,
    signature = 6,
    data = 7,
    target = 8,
    active = 9,
    noReply = 10,
    subscribers = 11,
    user = 12,
    group = 13,
};
inline constexpr std::size_t attributeCount = 14;

// The status codes of the wire protocol, a closed set: a STATUS message carrying any other number (which no proper
// bus or host sends) is read as unknownError.
enum class Status : int {
    ok = 0,
    invalidCommand = 1,
    invalidArgument = 2,
    methodNotFound = 3,
    notFound = 4,
    noData = 5,
    permissionDenied = 6,
    timeout = 7,
    notSupported = 8,
    unknownError = 9,
    connectionFailed = 10,
    noMemory = 11,
    parseError = 12,
    systemError = 13,
};

// The number that stands for a status on the wire and in the client's int results.
constexpr std::uint32_t wireCode(Status status)
{
    return static_cast<std::uint32_t>(status);
}

// The status a received number stands for.
constexpr Status statusFromWire(std::uint32_t code)
{
    return code <= wireCode(Status::systemError) ? static_cast<Status>(code) : Status::unknownError;
}

// blobmsg value types (the id of an extended attribute).
enum class BlobmsgType : std::uint8_t {
    unspec = 0,
    array = 1,
    table = 2,
    string = 3,
    int64 = 4,
    int32 = 5,
    int16 = 6,
    int8 = 7, // also booleans
    dbl = 8,
};
inline constexpr std::uint8_t blobmsgTypeLast = 8;

inline constexpr std::size_t headerSize = 8;            // version, type, seq, peer
inline constexpr std::size_t attributeHeaderSize = 4;   // the word of a blob attribute
inline constexpr std::size_t maxBodySize = 1024 * 1024; // padded body length limit
inline constexpr std::uint32_t blobLengthMask = 0x00ffffff;
inline constexpr std::uint32_t blobIdShift = 24;
inline constexpr std::uint32_t blobIdMask = 0x7f;
inline constexpr std::uint32_t blobExtendedBit = 0x80000000u;

// Nesting of arrays and tables accepted in either direction.
inline constexpr int maxNestingDepth = 32;

// The bus's own objects; ids below this are never given to clients or published objects.
inline constexpr std::uint32_t firstDynamicId = 1024;

constexpr std::size_t pad4(std::size_t length)
{
    return (length + 3) & ~static_cast<std::size_t>(3);
}

} // namespace ubuswire
