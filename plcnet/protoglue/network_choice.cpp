/*
 * Maps the command-line family choice to words and to monitor mask bits. automatic discovers both
 * the G.hn and HomePlug AV roads, and a fixed family discovers its own. The older families' bits
 * are added only when olderFamilies is set.
 */
#include "plcnet/protoglue/network_choice.h"

#include "engine/monitor/monitor_mask.h"

namespace {

constexpr std::uint32_t ghnRoads = MonitorMask::spirit;
constexpr std::uint32_t homePlugAvRoads = MonitorMask::thunder;
constexpr std::uint32_t olderFamilyRoads =
    MonitorMask::int51 | MonitorMask::turbo | MonitorMask::verev | MonitorMask::gigle | MonitorMask::sigma;

std::uint32_t familyMask(NetworkFamily family)
{
    switch (family) {
    case NetworkFamily::ghn:
        return ghnRoads;
    case NetworkFamily::homePlugAv:
        return homePlugAvRoads;
    case NetworkFamily::automatic:
        return ghnRoads | homePlugAvRoads;
    }
    // Reached only for a value outside the enum, which is treated as automatic; the same holds for
    // the fallbacks of the other switches.
    return ghnRoads | homePlugAvRoads;
}

} // namespace

NetworkFamily networkFamilyNamed(const std::string& word)
{
    if (word == "ghn")
        return NetworkFamily::ghn;
    if (word == "hpav")
        return NetworkFamily::homePlugAv;
    return NetworkFamily::automatic;
}

const char* networkTypeWord(NetworkFamily family)
{
    switch (family) {
    case NetworkFamily::ghn:
        return "ghn";
    case NetworkFamily::homePlugAv:
        return "hpav";
    case NetworkFamily::automatic:
        return "auto";
    }
    return "auto";
}

std::uint32_t discoveryMask(const NetworkChoice& choice)
{
    // Example: ghn with older families gives spirit plus the five older bits; automatic without
    // them gives spirit | thunder.
    return familyMask(choice.family) | (choice.olderFamilies ? olderFamilyRoads : 0);
}

std::uint32_t otherFamilyMask(NetworkFamily family)
{
    switch (family) {
    case NetworkFamily::ghn:
        return homePlugAvRoads;
    case NetworkFamily::homePlugAv:
        return ghnRoads;
    case NetworkFamily::automatic:
        // automatic already covers both families, so no other family remains.
        return 0;
    }
    return 0;
}
