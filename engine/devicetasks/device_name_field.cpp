#include "engine/devicetasks/device_name_field.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A UTF-8 character is at most four bytes long: at most three continuation bytes follow its lead.
constexpr std::size_t maxContinuationBytes = 3;

} // namespace

std::size_t storedNameLength(const std::string& name)
{
    if (name.size() <= deviceNameLength)
        return name.size();
    // The first byte left out must start a character; otherwise step back to the start of the
    // character it belongs to, which is then left out whole.
    std::size_t cut = deviceNameLength;
    for (std::size_t steps = 0; steps < maxContinuationBytes && cut > 0 && isContinuationByte(name[cut]); ++steps)
        --cut;
    return isContinuationByte(name[cut]) ? deviceNameLength : cut;
}

DeviceNameField deviceNameField(const std::string& name)
{
    DeviceNameField field{};
    const std::size_t kept = storedNameLength(name);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(kept), field.begin());
    return field;
}

} // namespace HomePlugAvTasks
