// Bytes as the bus might send them to deviceEndpoint's client: framed, parsed, and every DATA and
// SIGNATURE payload converted to JSON text and to JSON values, as the client and the object host do.
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/ubus_message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    std::size_t frameSize = 0;
    while (ubuswire::checkFrame(data + offset, size - offset, frameSize) == ubuswire::FrameState::complete) {
        ubuswire::Message message;
        const bool wellFormed = message.parse(std::vector<std::uint8_t>(data + offset, data + offset + frameSize));
        offset += frameSize;
        if (!wellFormed) {
            continue;
        }
        message.int32(ubuswire::Attribute::status);
        message.string(ubuswire::Attribute::objPath);
        for (const auto attribute : {ubuswire::Attribute::data, ubuswire::Attribute::signature}) {
            if (const auto members = message.nested(attribute)) {
                std::string text;
                Json::Value value;
                ubuswire::formatBlobmsgJson(members->first, members->second, text);
                ubuswire::blobmsgToJson(members->first, members->second, value);
            }
        }
    }
    return 0;
}
