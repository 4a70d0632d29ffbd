#pragma once
// Bounds of deviceapi request fields that the wire format alone does not enforce. A request outside them is
// refused as a whole, before the platform layer sees it:
// - a varint whose value does not fit its field (protobuf would silently cut 2^33 in a uint32 field to 0);
// - an enum value outside the field's enumeration (proto3 keeps unknown numbers, e.g. LED state 2);
// - a list with more than maxRequestListEntries entries (notch lists).

#include <cstddef>
#include <optional>
#include <string>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

// More notches than this are refused; the powerline service takes a handful, and the bound keeps the stored
// list, and with it every NotchesGet answer, small.
constexpr std::size_t maxRequestListEntries = 64;

// Why the binary request `body` of a message of type `type` holds a varint too wide for its field, if it does.
std::optional<std::string> wideVarintInBody(const std::string& body, const google::protobuf::Descriptor& type);

// Why the parsed request breaks an enum or list bound, if it does.
std::optional<std::string> fieldOutOfBounds(const google::protobuf::Message& request);

// Both checks; a refusal is logged at ERROR under the handler's name, and its reason returned for the client.
std::optional<std::string> requestWithinBounds(const std::string& body, const google::protobuf::Message& request,
                                               const char* handlerName);
