// Feeds arbitrary bytes as a received frame to the Verev dispatcher; a claimed Hello is read as the
// network monitor reads it.
#include "engine/messages/Verev.h"
#include "tests/fuzz/frame_view.h"

#include <cstddef>
#include <cstdint>

namespace {

const MacAddress interfaceAddress{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

class CReadingDispatcher : public Verev::CDispatcher {
public:
    void onVerevHello(const MacAddress&, const IPacket& copy) override
    {
        Verev::Hello hello;
        if (!Verev::readHello(copy, hello))
            __builtin_trap(); // the dispatcher only hands over Hellos whose path fits the copy
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CFrameView frame(data, size);
    CReadingDispatcher dispatcher;
    dispatcher.dispatch(interfaceAddress, frame);
    Verev::Hello hello;
    Verev::readHello(frame, hello);
    return 0;
}
