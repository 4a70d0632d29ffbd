// JSON text as a caller passes it as call parameters: converted to blobmsg and back to JSON text
// and values, and masked for the log.
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/mask_secrets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> members;
    if (ubuswire::jsonTextToBlobmsg(text, members)) {
        std::string formatted;
        Json::Value value;
        ubuswire::formatBlobmsgJson(members.data(), members.size(), formatted);
        ubuswire::blobmsgToJson(members.data(), members.size(), value);
    }
    ubuswire::maskSecrets(text);
    return 0;
}
