/*
 * Holds the fixed data of four filters. Each program struct returns a pcap expression and a
 * hand-written classic BPF program that test the same EtherType and UDP conditions. The programs
 * are static arrays handed out through program, which also reports their length. Nothing derives
 * one form from the other, so both forms must change together.
 */
#include "engine/packet/packet_filters.h"

#include <iterator>

namespace {

// Classic BPF opcodes used below.
constexpr std::uint16_t loadHalfAbsolute = BPF_LD | BPF_H | BPF_ABS;    // 0x28
constexpr std::uint16_t loadWordAbsolute = BPF_LD | BPF_W | BPF_ABS;    // 0x20
constexpr std::uint16_t loadByteAbsolute = BPF_LD | BPF_B | BPF_ABS;    // 0x30
// Reads the half-word at X + k. With X = 20 and k = 16 that is offset 36, the UDP destination port
// after 14 Ethernet and 20 IP header bytes.
constexpr std::uint16_t loadHalfIndirect = BPF_LD | BPF_H | BPF_IND;    // 0x48
// Sets X = 4 * (byte k & 0x0F), the IPv4 header length: header byte 0x45 gives X = 20.
constexpr std::uint16_t loadIpHeaderLength = BPF_LDX | BPF_B | BPF_MSH; // 0xB1
// The jt and jf offsets count from the next instruction: jumpIfEqual with jt 5 at index 1 lands on
// index 7.
constexpr std::uint16_t jumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;        // 0x15
constexpr std::uint16_t jumpIfGreater = BPF_JMP | BPF_JGT | BPF_K;      // 0x25
constexpr std::uint16_t returnConstant = BPF_RET | BPF_K;               // 0x06

// A filter's return value is the number of frame bytes kept, and 0 drops the frame.
constexpr std::uint32_t acceptFrame = 0xFFFF;
constexpr std::uint32_t dropFrame = 0;

// HomePlug 1.0, HomePlug AV, Gigle family, G.hn LCMP, and 802.3 frames with a length field.
const sock_filter veskProgram[] = {
    {loadHalfAbsolute, 0, 0, 12},      {jumpIfEqual, 5, 0, 0x887B},         {jumpIfEqual, 4, 0, 0x88E1},
    {jumpIfEqual, 3, 0, 0x8912},       {jumpIfEqual, 2, 0, 0x22E3},         {jumpIfGreater, 0, 1, 0x600},
    {returnConstant, 0, 0, dropFrame}, {returnConstant, 0, 0, acceptFrame},
};

// The same traffic without frames to ff:ff:ff:ff:ff:ff.
const sock_filter veskUnicastProgram[] = {
    {loadHalfAbsolute, 0, 0, 12}, {jumpIfEqual, 4, 0, 0x887B},       {jumpIfEqual, 3, 0, 0x88E1},
    {jumpIfEqual, 2, 0, 0x8912},  {jumpIfEqual, 1, 0, 0x22E3},       {jumpIfGreater, 4, 0, 0x600},
    {loadWordAbsolute, 0, 0, 0},  {jumpIfEqual, 0, 3, 0xFFFFFFFF},   {loadHalfAbsolute, 0, 0, 4},
    {jumpIfEqual, 0, 1, 0xFFFF},  {returnConstant, 0, 0, dropFrame}, {returnConstant, 0, 0, acceptFrame},
};

// HomePlug 1.0, HomePlug AV, Gigle family, and IPv4 UDP datagrams to port 15472.
const sock_filter veskAndVerevProgram[] = {
    {loadHalfAbsolute, 0, 0, 12}, {jumpIfEqual, 8, 0, 0x887B},         {jumpIfEqual, 7, 0, 0x88E1},
    {jumpIfEqual, 6, 0, 0x8912},  {jumpIfEqual, 0, 6, 0x0800},         {loadByteAbsolute, 0, 0, 23},
    {jumpIfEqual, 0, 4, 17},      {loadIpHeaderLength, 0, 0, 14},      {loadHalfIndirect, 0, 0, 16},
    {jumpIfEqual, 0, 1, 0x3C70},  {returnConstant, 0, 0, acceptFrame}, {returnConstant, 0, 0, dropFrame},
};

// Every family at once: the first program's traffic and the Verev datagrams of the third.
const sock_filter veskGhnAndVerevProgram[] = {
    {loadHalfAbsolute, 0, 0, 12},        {jumpIfEqual, 10, 0, 0x887B},      {jumpIfEqual, 9, 0, 0x88E1},
    {jumpIfEqual, 8, 0, 0x8912},         {jumpIfEqual, 7, 0, 0x22E3},       {jumpIfGreater, 0, 6, 0x600},
    {jumpIfEqual, 0, 6, 0x0800},         {loadByteAbsolute, 0, 0, 23},      {jumpIfEqual, 0, 4, 17},
    {loadIpHeaderLength, 0, 0, 14},      {loadHalfIndirect, 0, 0, 16},      {jumpIfEqual, 0, 1, 0x3C70},
    {returnConstant, 0, 0, acceptFrame}, {returnConstant, 0, 0, dropFrame},
};

// Takes the count from the array type, so adding an instruction needs no other edit. The count is
// 16 bits, like sock_fprog.len.
template <std::size_t N>
const sock_filter* program(const sock_filter (&instructions)[N], std::uint16_t& count)
{
    static_assert(N <= 0xFFFF, "a classic BPF program has at most 65535 instructions");
    count = static_cast<std::uint16_t>(N);
    return instructions;
}

} // namespace

std::string VeskFilterProgram::pcapString()
{
    // ether[12:2]<=0x0600 matches the program's jumpIfGreater 0x600, whose false branch accepts
    // the frame.
    return "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or ether[12:2]=0x22e3 or "
           "ether[12:2]<=0x0600";
}

const sock_filter* VeskFilterProgram::instructions(std::uint16_t& count)
{
    return program(veskProgram, count);
}

std::string VeskUnicastFilterProgram::pcapString()
{
    // The program tests for broadcast as a word of all ones at offset 0, then a half-word of all
    // ones at offset 4.
    return "not broadcast and (ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or "
           "ether[12:2]=0x22e3 or ether[12:2]<=0x0600)";
}

const sock_filter* VeskUnicastFilterProgram::instructions(std::uint16_t& count)
{
    return program(veskUnicastProgram, count);
}

std::string VeskAndVerevFilterProgram::pcapString()
{
    // The program reaches the port test only for EtherType 0x0800 with IP protocol 17, and it
    // compares the port as 0x3C70 (15472).
    return "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or udp dst port 15472";
}

const sock_filter* VeskAndVerevFilterProgram::instructions(std::uint16_t& count)
{
    return program(veskAndVerevProgram, count);
}

std::string VeskGhnAndVerevFilterProgram::pcapString()
{
    // EtherTypes above 0x600 that are not listed earlier reach the same IPv4, protocol 17 and port
    // checks as the third program.
    return "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or ether[12:2]=0x22e3 or "
           "ether[12:2]<=0x0600 or (ip and udp dst port 15472)";
}

const sock_filter* VeskGhnAndVerevFilterProgram::instructions(std::uint16_t& count)
{
    return program(veskGhnAndVerevProgram, count);
}
