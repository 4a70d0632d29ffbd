// Bytes from several clients of the stand-in bus, one of which has published an object: the input
// is a sequence of chunks, each a client number byte, a length byte and that many bytes.
#include "device/tarni/ubuswire/ubus_message.h"
#include "tools/ubusbus/ubus_bus_router.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t clientCount = 3;

void publishObject(UbusBusRouter& router, std::uint32_t host)
{
    const std::vector<std::uint8_t> signature{0x82, 0x00, 0x00, 0x0c, 0x00, 0x03, 'g', 'e', 't', 0x00, 0x00, 0x00};
    const auto request = ubuswire::MessageBuilder(ubuswire::MessageType::addObject, 1, 0)
                             .putString(ubuswire::Attribute::objPath, "uci")
                             .putNested(ubuswire::Attribute::signature, signature)
                             .finish();
    router.receive(host, request.data(), request.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    UbusBusRouter router;
    std::array<std::uint32_t, clientCount> clients{};
    for (auto& client : clients) {
        client = router.addClient("root", "root");
    }
    publishObject(router, clients[0]);
    std::size_t offset = 0;
    while (offset + 2 <= size) {
        const std::size_t index = data[offset] % clientCount;
        const std::size_t length = std::min<std::size_t>(data[offset + 1], size - offset - 2);
        offset += 2;
        if (!router.receive(clients[index], data + offset, length)) {
            router.removeClient(clients[index]);
            clients[index] = router.addClient("root", "root");
        }
        offset += length;
        for (const auto client : clients) {
            if (auto* queue = router.outbox(client)) {
                queue->clear();
            }
        }
    }
    return 0;
}
