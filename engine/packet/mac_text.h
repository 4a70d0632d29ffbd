#pragma once
// MAC addresses as text: the upper-case form of the API and the traces, and the tolerant reader
// for addresses given by users (command line, API requests, the router-detection script).

#include "engine/packet/mac_address.h"

#include <optional>
#include <string>

// Two upper-case hex digits per byte with `separator` between bytes ("" gives 0011223344AA,
// ":" gives 00:11:22:33:44:AA).
std::string macToString(const MacAddress& mac, const std::string& separator);

// The compact form the traces and the overview use: twelve upper-case hex digits, no separator.
std::string macText(const MacAddress& mac);

// Six pairs of hex digits (either case); after each of the first five pairs at most one ':' or
// '-'. Anything else, a short pair or text after the sixth pair gives nothing.
std::optional<MacAddress> parseMacText(const std::string& text);

// The API's reading of a MAC text: as parseMacText, but malformed text gives the all-zero address,
// which the API's callers treat like any address no adapter has.
MacAddress parseMac(const std::string& text);
