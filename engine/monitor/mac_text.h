#pragma once
// MAC addresses as text: the upper-case form of the API and the traces, and the tolerant reader
// for addresses given by users (command line, API requests, the router-detection script).

#include "engine/packet/mac_address.h"

#include <string>

// Two upper-case hex digits per byte with `separator` between bytes ("" gives 0011223344AA,
// ":" gives 00:11:22:33:44:AA).
std::string macToString(const MacAddress& mac, const std::string& separator);

// Six pairs of hex digits (either case); after each of the first five pairs at most one ':' or
// '-'. Anything else, a short pair or text after the sixth pair gives the all-zero address.
MacAddress parseMac(const std::string& text);
