// Feeds arbitrary bytes as a received frame to the HomePlug 1.0 dispatcher; every handler runs the
// answer readers on the copy it gets, as the network monitor does.
#include "engine/messages/HomePlugMMEs.h"
#include "tests/fuzz/frame_view.h"

#include <cstddef>
#include <cstdint>

namespace {

const MacAddress interfaceAddress{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};

class CReadingDispatcher : public HomePlugMMEs::CDispatcher {
public:
    void onInt51NetStatConfirm(const MacAddress&, const IPacket& answer) override
    {
        std::vector<HomePlugMMEs::Int51NetStat::Station> stations;
        HomePlugMMEs::Int51NetStat::readStations(answer, stations);
    }
    void onTurboDeviceDescriptionConfirm(const MacAddress&, const IPacket& answer) override
    {
        HomePlugMMEs::TurboDeviceDescription::Description description;
        HomePlugMMEs::TurboDeviceDescription::readDescription(answer, description);
    }
    void onTurboChannelCapacitiesConfirm(const MacAddress&, const IPacket& answer) override
    {
        std::vector<HomePlugMMEs::TurboChannelCapacities::Capacity> capacities;
        HomePlugMMEs::TurboChannelCapacities::readCapacities(answer, capacities);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CFrameView frame(data, size);
    CReadingDispatcher dispatcher;
    dispatcher.dispatch(interfaceAddress, frame);
    // The readers also meet frames that did not pass the dispatcher's checks.
    dispatcher.onInt51NetStatConfirm(interfaceAddress, frame);
    dispatcher.onTurboDeviceDescriptionConfirm(interfaceAddress, frame);
    dispatcher.onTurboChannelCapacitiesConfirm(interfaceAddress, frame);
    return 0;
}
