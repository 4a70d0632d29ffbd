// Feeds arbitrary bytes as a received frame to the G.hn dispatcher; confirmations are parsed with the
// default password as the network monitor and the device tasks do, and every frame also goes to the
// confirmation parser directly (encrypted and clear paths, both entry types).
#include "engine/messages/GhnMMs.h"
#include "tests/fuzz/frame_view.h"

#include <cstddef>
#include <cstdint>

namespace {

const MacAddress interfaceAddress{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};

void useParameters(const GhnMMs::LCMP::Parameters& parameters)
{
    for (const auto& entry : parameters)
        (void)entry.second.isGood();
}

class CParsingDispatcher : public GhnMMs::CDispatcher {
public:
    void onLcmpReadConfirm(const MacAddress&, const IPacket& copy) override
    {
        useParameters(GhnMMs::LCMP::parseConfirm(copy, GhnMMs::defaultLcmpPassword, GhnMMs::LCMP::readConfirmEntry));
    }
    void onLcmpWriteConfirm(const MacAddress&, const IPacket& copy) override
    {
        useParameters(GhnMMs::LCMP::parseConfirm(copy, GhnMMs::defaultLcmpPassword, GhnMMs::LCMP::writeConfirmEntry));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CFrameView frame(data, size);
    CParsingDispatcher dispatcher;
    dispatcher.dispatch(interfaceAddress, frame);
    useParameters(GhnMMs::LCMP::parseConfirm(frame, GhnMMs::defaultLcmpPassword, GhnMMs::LCMP::readConfirmEntry));
    useParameters(GhnMMs::LCMP::parseConfirm(frame, "", GhnMMs::LCMP::writeConfirmEntry));
    return 0;
}
