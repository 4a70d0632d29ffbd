/*
 * Routes a request to the responder of its adapter's chip family and builds the frame heads those
 * responders share. isAddressedTo decides whether an adapter takes a request at all; answerRequest
 * then picks the family's responder. Responders start their answer frames with ethernetFrame or
 * one of the two HomePlug AV vendor heads built on it.
 */
#include "tools/plcsim/responder.h"

namespace plcsim {

bool isAddressedTo(const FrameView& request, const SimAdapter& adapter)
{
    const Mac destination = request.destination();
    // The adapter's own MAC and any group address are taken by every family, local or remote.
    if (destination == adapter.mac() || isGroupAddress(destination))
        return true;
    const bool thunderFamily = adapter.family() == Family::Thunder || adapter.family() == Family::Panther;
    return destination == localManagementAddress && adapter.isLocal() && thunderFamily;
}

void answerRequest(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    switch (adapter.family()) {
    case Family::Thunder:
    case Family::Panther:
        answerThunderFamily(request, adapter, segment, out);
        break;
    case Family::Sigma:
        answerSigma(request, adapter, segment, out);
        break;
    case Family::Gigle:
        answerGigle(request, adapter, segment, out);
        break;
    case Family::Ghn:
        answerGhn(request, adapter, segment, out);
        break;
    case Family::Int51:
    case Family::Turbo:
        answerHomePlug10(request, adapter, segment, out);
        break;
    case Family::Verev:
        answerVerev(request, adapter, out);
        break;
    }
}

Bytes ethernetFrame(const Mac& destination, const Mac& source, std::uint16_t etherType)
{
    // Fourteen zero bytes, then destination at 0, source at 6 and the big-endian EtherType at 12;
    // callers append their payload after this head.
    Bytes frame(14, 0);
    putMac(frame, 0, destination);
    putMac(frame, 6, source);
    putBe16(frame, 12, etherType);
    return frame;
}

Bytes vendorV0Frame(const Mac& destination, const Mac& source, std::uint16_t mmtype)
{
    Bytes frame = ethernetFrame(destination, source, etherTypeHomePlugAv);
    // Version 0 head: version byte 0 at 14, little-endian MMTYPE at 15-16 and the Thunder OUI at
    // 17-19.
    put8(frame, 14, 0);
    putLe16(frame, 15, mmtype);
    putBytes(frame, 17, ouiThunder, 3);
    return frame;
}

Bytes vendorV1Frame(const Mac& destination, const Mac& source, std::uint16_t mmtype, const std::uint8_t (&oui)[3])
{
    Bytes frame = ethernetFrame(destination, source, etherTypeHomePlugAv);
    // Version 1 places the OUI at 19-21, two bytes later than version 0; bytes 17-18 between
    // MMTYPE and the OUI are not written here.
    put8(frame, 14, 1);
    putLe16(frame, 15, mmtype);
    putBytes(frame, 19, oui, 3);
    return frame;
}

} // namespace plcsim
