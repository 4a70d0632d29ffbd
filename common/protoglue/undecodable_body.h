#pragma once
// Why a request body does not decode as its message, in words a client can act on: the field (or byte) where
// reading stopped. Protobuf's parser only says that it failed.

#include <string>

namespace google::protobuf {
class Descriptor;
}

// The reason for a body that the parser refused as a message of `type`.
std::string undecodableReason(const std::string& body, const google::protobuf::Descriptor& type);
