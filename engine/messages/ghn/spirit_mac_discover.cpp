#include "common/byte_view.h"
#include "engine/messages/GhnMMs.h"

#include <algorithm>

namespace GhnMMs {
namespace SpiritMacDiscover {

namespace {

// LLC (AA AA 03), SNAP OUI 00 13 9D, protocol 0C 01 for the request and 0C 02 for the response.
constexpr std::uint8_t requestSnapHeader[] = {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, 0x0C, 0x01};
constexpr std::uint8_t responseSnapHeader[] = {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, 0x0C, 0x02};

} // namespace

CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(60)
{
    writeEthernetHeader(destination, source, 46);
    std::copy(std::begin(requestSnapHeader), std::end(requestSnapHeader), bytes.begin() + 14);
}

bool isResponse(const IPacket& received)
{
    const ByteView frame(received);
    const std::optional<std::uint16_t> length = frame.u16be(12);
    const std::optional<ByteView> snapHeader = frame.sub(14, sizeof responseSnapHeader);
    return length && snapHeader && *length <= 1535 && frame.holds(14, *length) &&
           std::equal(std::begin(responseSnapHeader), std::end(responseSnapHeader), snapHeader->data());
}

} // namespace SpiritMacDiscover
} // namespace GhnMMs
