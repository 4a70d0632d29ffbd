#pragma once
// Which powerline families plcnetEndpoint discovers and acts on, as its command line chose them: G.hn,
// HomePlug AV, or both at once ("auto"), and whether the older families (HomePlug 1.0, Verev, Gigle, Sigma) are
// discovered as well.

#include <cstdint>
#include <string>

enum class NetworkFamily { ghn, homePlugAv, automatic };

struct NetworkChoice {
    NetworkFamily family = NetworkFamily::automatic;
    bool olderFamilies = false;
};

// The network type word of the command line ("ghn", "hpav", "auto"); any other word is the caller's to refuse.
NetworkFamily networkFamilyNamed(const std::string& word);
// The command-line word of a family.
const char* networkTypeWord(NetworkFamily family);
// The monitor's roads for the choice (without the completion bit).
std::uint32_t discoveryMask(const NetworkChoice& choice);
// The roads of the other fixed family: HomePlug AV for G.hn and the other way round; 0 for "auto".
std::uint32_t otherFamilyMask(NetworkFamily family);
