// The text rules of the network overview over arbitrary adapter strings: product name and product id,
// the short and friendly firmware version of every technology, default-name suppression, the router
// text and the UTF-8 repair. Whatever an adapter sends, the overview must serialize, parse back, and
// print as JSON.
//
// Input: technology byte, two version-suffix bytes, then product, firmware version, device name,
// network name and router-script output, separated by NUL bytes.
#include "common/logging.h"
#include "plcnet/protoglue/network_overview.h"
#include "plcnet/protoglue/utf8_repair.h"

#include <google/protobuf/util/json_util.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Well-formed UTF-8 as the Unicode standard defines it (no overlongs, surrogates or code points past U+10FFFF).
bool isValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        // An ASCII byte is a whole character on its own, so it needs no further checks.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte's high bits give the sequence length and its low bits start the code
        // point; for example 0xC3 gives length 2 with bits 0x03. Continuation bytes 0x80–0xBF and
        // leads 0xF8–0xFF fall through to the rejection.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits; for example C3 A9 gives (0x03 << 6) | 0x29 =
            // 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // This is the smallest code point each length may carry, indexed by length 2 to 4. C0 80
        // decodes to 0, which is below 0x80, so it is rejected as overlong.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void checkRepair(const std::string& text)
{
    const std::string repaired = repairUtf8(text);
    // Repair must give valid UTF-8, and repairing that result again must change nothing.
    if (!isValidUtf8(repaired) || repairUtf8(repaired) != repaired)
        std::abort();
    // Text that is already valid must come back byte for byte.
    if (isValidUtf8(text) && repaired != text)
        std::abort();
}

bool onlyDigitsAndDots(const std::string& text)
{
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

void checkTextRules(int technology, std::uint16_t suffix, const std::vector<std::string>& fields)
{
    const std::string& product = fields[0];
    const std::string& version = fields[1];
    const std::string name = NetworkOverview::productName(product);
    // The product name must be a prefix of the raw product string.
    if (product.compare(0, name.size(), name) != 0)
        std::abort();
    const std::string id = NetworkOverview::productId(product);
    // An empty id passes. A non-empty one must start with "MT" and occur in the product string.
    if (!id.empty() && (id.compare(0, 2, "MT") != 0 || product.find(id) == std::string::npos))
        std::abort();
    // This covers families 0 to 7, the same range as the technology taken from data[0] % 8.
    for (int family = 0; family <= 7; ++family) {
        const std::string text = NetworkOverview::versionText(family, version);
        // Thunder, Panther and Turbo versions are numbers and dots only.
        if ((family == 2 || family == 3 || family == 4) && !onlyDigitsAndDots(text))
            std::abort();
    }
    // For example, suffix 3 appends "-3" to the technology's version text. Suffix 0 appends
    // nothing.
    const std::string expectedFriendly =
        NetworkOverview::versionText(technology, version) + (suffix != 0 ? "-" + std::to_string(suffix) : "");
    if (NetworkOverview::friendlyVersion(technology, version, suffix) != expectedFriendly)
        std::abort();
    const std::string router = NetworkOverview::routerMacText(fields[4]);
    // The router text must be a prefix of the script output and contain only hex digits, colons
    // and hyphens.
    if (fields[4].compare(0, router.size(), router) != 0 ||
        router.find_first_not_of("abcdefABCDEF:-0123456789") != std::string::npos)
        std::abort();
    for (const std::string& field : fields)
        checkRepair(field);
}

void checkOverview(int technology, std::uint16_t suffix, const std::vector<std::string>& fields)
{
    LocalDeviceRecord local;
    local.info.mac = MacAddress{{0x02, 0, 0, 0, 0, 1}};
    local.info.technology = technology;
    local.info.product = fields[0];
    local.info.firmwareVersion = fields[1];
    local.info.userDeviceName = fields[2];
    local.info.userNetworkName = fields[3];
    local.info.versionSuffix = suffix;
    RemoteDeviceRecord remote;
    remote.info = local.info;
    remote.info.mac = MacAddress{{0x02, 0, 0, 0, 0, 2}};
    // Swapping product and device name in the remote sends each input string through both a
    // product slot and a name slot.
    std::swap(remote.info.product, remote.info.userDeviceName);
    local.remotes.emplace(remote.info.mac, remote);

    plcnet::api::GetNetworkOverview overview;
    NetworkOverview::addDevices({local}, MacAddress{}, overview);
    // The local device and its single remote must each appear, giving exactly two entries.
    if (overview.network().devices_size() != 2)
        std::abort();
    std::string binary;
    plcnet::api::GetNetworkOverview parsed;
    if (!overview.SerializeToString(&binary) || !parsed.ParseFromString(binary))
        std::abort();
    std::string json;
    if (!google::protobuf::util::MessageToJsonString(overview, &json).ok())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (applyLogLevel("off"), true);
    (void)quiet;
    // Three bytes are needed for the technology and suffix header.
    if (size < 3)
        return 0;
    const int technology = data[0] % 8;
    // The suffix is read little-endian, so bytes 0x05 0x01 give 0x0105 = 261.
    const auto suffix = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    std::vector<std::string> fields(5);
    std::size_t field = 0;
    // Each NUL starts the next field, and bytes after the fifth field are ignored. Fields that are
    // never reached stay empty, as do those between adjacent NULs.
    for (std::size_t i = 3; i < size && field < fields.size(); ++i) {
        if (data[i] == 0)
            ++field;
        else
            fields[field] += static_cast<char>(data[i]);
    }
    checkTextRules(technology, suffix, fields);
    checkOverview(technology, suffix, fields);
    return 0;
}
