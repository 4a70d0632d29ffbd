#pragma once
// The scenario a simulator run plays: Ethernet segments, the adapters on each of them, the
// data rates between adapters of one powerline network, and per-adapter fault knobs.

#include "tools/plcsim/bytes.h"
#include "tools/plcsim/network_keys.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plcsim {

enum class Family { Thunder, Panther, Gigle, Sigma, Ghn, Int51, Turbo, Verev };

// Adapters of one class and one network label on a segment form one powerline network.
enum class NetworkClass { HomePlugAv, Ghn, HomePlug10, None };

const char* familyName(Family family);
NetworkClass networkClassOf(Family family);

struct Faults {
    std::uint32_t delayMs = 0;
    double lossRate = 0.0;
    std::uint32_t fragmentBytes = 0; // 0: fragment only what does not fit into one frame
    bool duplicateFragments = false;
    bool reorderFragments = false;
    bool malformed = false;
    std::optional<std::uint32_t> vanishAtMs;
    std::optional<std::uint32_t> returnAtMs;
    bool restartNeverCompletes = false;
};

struct EthernetPort {
    bool linkUp = true;
    std::uint32_t speedMbps = 100;
    bool fullDuplex = true;
};

struct WebService {
    bool enabled = true;
    std::uint16_t port = 80;
    std::string path = "/";
};

// Format word (firmware version byte, block version byte) and size of a parameter block. Format
// 0x0100 blocks hold 13200 bytes, 0x0103 6276, other formats below 0x0104 1024; from 0x0104 on
// the block length field gives the size.
struct ParameterBlockFormat {
    std::uint16_t formatWord = 0x0200;
    std::uint32_t size = 1536;
};

struct AdapterSpec {
    Mac mac{};
    Family family = Family::Panther;
    bool local = true;
    std::string product;
    std::string firmware;
    std::uint16_t versionSuffix = 0;
    std::string deviceName;
    std::string networkName;
    std::optional<std::array<std::uint8_t, 4>> ipv4;
    std::vector<Mac> bridged;
    std::string network = "default";
    bool cco = false;
    std::uint8_t deviceId = 0;        // chip identifier in the version answer
    std::uint8_t deviceAttribute = 0; // 3 or more: names come from the manufacturing string
    EthernetPort ethernet;
    std::string lcmpPassword = "Tq7wXbe4KuLs9pRfzN2";
    std::uint32_t features = 0;
    std::uint32_t restartMs = 2000;
    ParameterBlockFormat parameterBlock;
    AvKey networkKey{}; // NMK: shared by the adapters of one network
    AvKey deviceKey{};  // DAK
    WebService web;
    Faults faults;
};

struct RateLink {
    Mac from{};
    Mac to{};
    double txMbps = 0.0;
    double rxMbps = 0.0;
};

struct SegmentSpec {
    std::string name;
    std::string interfaceName;
    std::vector<AdapterSpec> adapters;
    std::vector<RateLink> rates;
    double defaultTxMbps = 105.0;
    double defaultRxMbps = 105.0;
};

struct Scenario {
    std::string name;
    std::uint32_t seed = 1;
    std::vector<SegmentSpec> segments;
};

// A scenario that cannot be played; the message starts with the path of the offending key.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Scenario parseScenario(const std::string& jsonText);
Scenario loadScenarioFile(const std::string& path);

} // namespace plcsim
