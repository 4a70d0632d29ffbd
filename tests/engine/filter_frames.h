/*
 * Builds the table of frames that the packet filter tests share: filterCases makes each frame from
 * the caller's destination and source addresses and pairs it with whether each filter must let it
 * pass. The everyFamily expectation is not written per row but derived after the table is built,
 * so the rows only state the three base filters.
 */
#pragma once
// The table of frames every packet filter test runs through, with what each filter must let pass.

#include "tests/engine/test_frames.h"

#include <string>
#include <vector>

namespace packettest {

struct FilterCase {
    std::string name;
    Bytes frame;
    bool all;          // "_nelvik_Vesk_Packet_Filter_"
    bool unicast;      // "_nelvik_Vesk_Unicast_Packet_Filter_"
    bool veskAndVerev; // "_nelvik_Vesk_and_Verev_Packet_Filter_"
    // "_nelvik_Vesk_Ghn_and_Verev_Packet_Filter_": what either of the first and the third filter lets through
    bool everyFamily = false;
};

inline std::vector<FilterCase> filterCases(const MacAddress& destination, const MacAddress& source)
{
    // A group address that is not broadcast; its rows expect the unicast filter to pass it, so
    // that filter is expected to drop only broadcast frames.
    const MacAddress multicast{{0x01, 0x80, 0xC2, 0x00, 0x00, 0x00}};
    // Differs from broadcast in the last bit only; its row expects the unicast filter to pass it,
    // so only the exact all-ones address counts as broadcast.
    const MacAddress almostBroadcast{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}};
    // Rows give the expectations in the order all, unicast, veskAndVerev. The all filter passes a
    // field of 46 or 0x0600 as an 802.3 length but drops 0x0601. UDP passes veskAndVerev when sent
    // to port 15472, even with IP options, but not when only its source port is 15472, and TCP to
    // that port never passes.
    std::vector<FilterCase> cases{
        {"HomePlug 1.0", ethernetFrame(destination, source, 0x887B, 46), true, true, true},
        {"HomePlug AV", ethernetFrame(destination, source, 0x88E1, 46), true, true, true},
        {"HomePlug AV broadcast", ethernetFrame(broadcastMac, source, 0x88E1, 46), true, false, true},
        {"HomePlug AV multicast", ethernetFrame(multicast, source, 0x88E1, 46), true, true, true},
        {"HomePlug AV to ff:ff:ff:ff:ff:fe", ethernetFrame(almostBroadcast, source, 0x88E1, 46), true, true, true},
        {"Gigle family", ethernetFrame(destination, source, 0x8912, 46), true, true, true},
        {"G.hn LCMP", ethernetFrame(destination, source, 0x22E3, 46), true, true, false},
        {"G.hn LCMP broadcast", ethernetFrame(broadcastMac, source, 0x22E3, 46), true, false, false},
        {"802.3 length 46", ethernetFrame(destination, source, 46, 46), true, true, false},
        {"802.3 length 0x0600", ethernetFrame(destination, source, 0x0600, 46), true, true, false},
        {"802.3 length broadcast", ethernetFrame(broadcastMac, source, 0x0100, 46), true, false, false},
        {"type 0x0601", ethernetFrame(destination, source, 0x0601, 46), false, false, false},
        {"UDP to 15472", ipv4Frame(destination, source, 17, 40000, 15472), false, false, true},
        {"UDP broadcast to 15472", ipv4Frame(broadcastMac, source, 17, 15472, 15472), false, false, true},
        {"UDP to 15472 with IP options", ipv4Frame(destination, source, 17, 1, 15472, 2), false, false, true},
        {"UDP from 15472 to 15473", ipv4Frame(destination, source, 17, 15472, 15473), false, false, false},
        {"TCP to 15472", ipv4Frame(destination, source, 6, 40000, 15472), false, false, false},
        {"ARP", ethernetFrame(broadcastMac, source, 0x0806, 46), false, false, false},
        {"IPv6", ethernetFrame(destination, source, 0x86DD, 46), false, false, false},
        {"LLDP", ethernetFrame(destination, source, 0x88CC, 46), false, false, false},
        {"type 0x887A", ethernetFrame(destination, source, 0x887A, 46), false, false, false},
        {"type 0x88E2", ethernetFrame(destination, source, 0x88E2, 46), false, false, false},
    };
    // Example: "UDP to 15472" has all false and veskAndVerev true, so everyFamily becomes true;
    // "type 0x0601" has both false and stays false.
    for (FilterCase& c : cases)
        c.everyFamily = c.all || c.veskAndVerev;
    return cases;
}

} // namespace packettest
