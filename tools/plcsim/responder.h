#pragma once
// What each chip family answers. A responder looks at one request addressed to one adapter
// and appends the adapter's answers; the simulator applies fault knobs and sends them.

#include "tools/plcsim/segment.h"

namespace plcsim {

struct Answer {
    Bytes frame;
    bool fragmentable = false; // a version 1 HomePlug AV message, which may travel in fragments
};

using Answers = std::vector<Answer>;

// Who a request reaches: the adapter's own address, a group address, or the local-management
// address (which only the local Thunder and Panther adapters take).
bool isAddressedTo(const FrameView& request, const SimAdapter& adapter);

void answerThunderFamily(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);
void answerSigma(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);
void answerGigle(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);
void answerGhn(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);
void answerHomePlug10(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);
void answerVerev(const FrameView& request, SimAdapter& adapter, Answers& out);

// Hands the request to the responder of the adapter's family.
void answerRequest(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out);

// Shared frame heads: Ethernet header, then the HomePlug AV forms.
Bytes ethernetFrame(const Mac& destination, const Mac& source, std::uint16_t etherType);
Bytes vendorV0Frame(const Mac& destination, const Mac& source, std::uint16_t mmtype);
Bytes vendorV1Frame(const Mac& destination, const Mac& source, std::uint16_t mmtype, const std::uint8_t (&oui)[3]);

constexpr std::uint16_t etherTypeHomePlugAv = 0x88E1;
constexpr std::uint16_t etherTypeGigle = 0x8912;
constexpr std::uint16_t etherTypeLcmp = 0x22E3;
constexpr std::uint16_t etherTypeHomePlug10 = 0x887B;
constexpr std::uint16_t etherTypeIpv4 = 0x0800;
constexpr std::uint8_t ouiThunder[3] = {0x00, 0xB0, 0x52};
constexpr std::uint8_t ouiSigma[3] = {0x00, 0x16, 0xE8};
constexpr std::uint8_t ouiGigle[3] = {0x00, 0x1F, 0x84};

} // namespace plcsim
