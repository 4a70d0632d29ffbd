#pragma once
// The JSON text of a network overview, converted one device and one data rate at a time. The library's
// conversion of a whole message first builds a tree of every field it holds (some 30 000 nodes, several MB at 64
// adapters); converted piece by piece, only one device's or one rate's tree exists at a time, and the text is the
// same byte for byte: the same options, the fields in field-number order, the pieces joined as the library
// joins the elements of a repeated field.

#include "getnetworkoverview.pb.h"

#include <string>

// Compact JSON (defaults printed, enums by name, lowerCamelCase) plus one newline, as serializeMessage gives it.
void overviewJson(const plcnet::api::GetNetworkOverview& overview, std::string& text);
