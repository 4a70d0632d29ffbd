#include "tools/plcsim/chip_description.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace plcsim {

namespace {

constexpr std::uint32_t qca7420Identification = 0x001CFCFC;

struct ThunderChip {
    std::uint8_t deviceId;
    const char* family;
    std::uint32_t identification;
};

// Thunder generations by the device identifier of their version answer.
constexpr ThunderChip thunderChips[] = {
    {1, "INT6000", 0x00006000}, {2, "INT6300", 0x00006300}, {3, "INT6400", 0x00006400},
    {4, "AR7400", 0x00007400},  {5, "AR6405", 0x00006405},
};

bool isDigits(const std::string& token)
{
    return !token.empty() && std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The firmware text split at '-' and '.': "MAC-QCA7420-1.5.0.1026-00-20140627-CS".
std::vector<std::string> tokensOf(const std::string& firmware)
{
    std::vector<std::string> tokens(1);
    for (char c : firmware) {
        if (c == '-' || c == '.') {
            tokens.emplace_back();
        } else {
            tokens.back().push_back(c);
        }
    }
    return tokens;
}

} // namespace

ChipDescription describeChip(const AdapterSpec& adapter)
{
    if (adapter.family == Family::Panther)
        return {"QCA7420", "HomePlug AV2", qca7420Identification, 1, 2, 32};
    for (const auto& chip : thunderChips) {
        if (chip.deviceId == adapter.deviceId)
            return {chip.family, "HomePlug AV", chip.identification, 1, 1, 16};
    }
    return {"INT6400", "HomePlug AV", 0x00006400, 1, 1, 16};
}

// Thunder texts count major, minor, build, sustaining and composite after "MAC"
// ("INT6000-MAC-4-1-4102-00-3679-1-FINAL"); Panther texts major, minor, composite, build and
// sustaining after the chip name. An eight-digit number is the build date, the last word the
// release type.
FirmwareNumbers firmwareNumbers(const AdapterSpec& adapter)
{
    std::vector<std::uint32_t> found;
    FirmwareNumbers result;
    result.buildDate = adapter.family == Family::Panther ? "20140627" : "20090512";
    result.releaseType = "FINAL";
    for (const std::string& token : tokensOf(adapter.firmware)) {
        if (isDigits(token) && token.size() == 8) {
            result.buildDate = token;
        } else if (isDigits(token) && token.size() <= 9) {
            found.push_back(static_cast<std::uint32_t>(std::stoul(token)));
        } else if (!token.empty() && std::isalpha(static_cast<unsigned char>(token.front()))) {
            result.releaseType = token.substr(0, 12);
        }
    }
    found.resize(5, 0);
    const bool panther = adapter.family == Family::Panther;
    result.numbers = panther ? std::array<std::uint32_t, 5>{found[0], found[1], found[2], found[4], found[3]}
                             : std::array<std::uint32_t, 5>{found[0], found[1], found[4], found[3], found[2]};
    return result;
}

} // namespace plcsim
