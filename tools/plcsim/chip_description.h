#pragma once
// What a Thunder or Panther adapter tells about its chip and firmware besides the version text:
// the chip identification and stepping of the version answer, and the chip family, device type,
// firmware numbers, build date, release type and memory of the device attributes. Everything is
// derived from the scenario's family, device identifier and firmware text, so the answers agree.

#include "tools/plcsim/scenario.h"

#include <array>
#include <string>

namespace plcsim {

struct ChipDescription {
    std::string family;     // chip family text, at most 16 bytes
    std::string deviceType; // at most 16 bytes
    std::uint32_t identification = 0;
    std::uint32_t stepping = 0;
    std::uint8_t sdramType = 0;
    std::uint32_t sdramMegabytes = 0;
};

struct FirmwareNumbers {
    std::array<std::uint32_t, 5> numbers{}; // major, minor, composite, sustaining, build
    std::string buildDate;                  // eight digits, YYYYMMDD
    std::string releaseType;                // at most 12 bytes
};

ChipDescription describeChip(const AdapterSpec& adapter);
FirmwareNumbers firmwareNumbers(const AdapterSpec& adapter);

} // namespace plcsim
