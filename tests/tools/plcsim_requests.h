#pragma once
// Request frames for the simulator's self-tests, written byte by byte from the message
// tables (offsets from the start of the Ethernet frame, little-endian unless noted).

#include "tools/plcsim/bytes.h"

#include <string>
#include <vector>

namespace plcsim_test {

using plcsim::Bytes;
using plcsim::Mac;

constexpr Mac hostMac{{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01}};

Mac mac(const char* text);

// HomePlug AV, vendor form version 0 with OUI 00:B0:52 (MMV 0, MMTYPE at 15-16, OUI at 17-19).
Bytes thunderGetVersion(const Mac& destination);
Bytes thunderDeviceAttributes(const Mac& destination, std::uint32_t cookie);
Bytes thunderEthernetPhySettings(const Mac& destination, std::uint8_t port);
Bytes thunderManufacturingString(const Mac& destination);
Bytes thunderNetworkInfo(const Mac& destination);
Bytes thunderNetworkInfoV1(const Mac& destination);
Bytes bridgingInformation(const Mac& destination);
Bytes thunderReadModuleData(const Mac& destination, std::uint8_t module, std::uint16_t length, std::uint32_t offset);
Bytes thunderWriteModuleData(const Mac& destination, std::uint8_t module, std::uint32_t offset, const Bytes& piece);
Bytes thunderWriteModuleDataToNvram(const Mac& destination, std::uint8_t module);
Bytes thunderResetDevice(const Mac& destination);
Bytes thunderGpioStateChange(const Mac& destination);
Bytes startPushButton(const Mac& destination, std::uint8_t action);
Bytes modOpRead(const Mac& destination, std::uint16_t module, std::uint16_t length, std::uint32_t offset);
Bytes modOpStartWrite(const Mac& destination, std::uint32_t session, const Bytes& module);
Bytes modOpWriteModule(const Mac& destination, std::uint32_t session, const Bytes& module, std::size_t offset,
                       std::size_t length);
Bytes modOpCommit(const Mac& destination, std::uint32_t session);

// Sigma (MMV 1, OUI 00:16:E8, subtype at 22-23) and Gigle (EtherType 0x8912, OUI 00:1F:84).
Bytes sigmaPing();
Bytes sigmaFlashReadParam(const Mac& destination, const std::string& name);
Bytes sigmaReadMemory(const Mac& destination, std::uint16_t length, const std::array<std::uint8_t, 4>& address);
Bytes gigleDiscovery();
Bytes gigleNetworkStats(const Mac& destination);

// G.hn: LLC/SNAP discovery and LCMP requests (parameter block encrypted unless the password
// is empty).
Bytes ghnDiscovery(const Mac& destination);
Bytes lcmpRead(const Mac& destination, const std::string& password, const std::vector<std::string>& names);
Bytes lcmpWrite(const Mac& destination, const std::string& password, const std::string& name, const Bytes& value,
                std::uint8_t type);
// name -> (value, flag) of a confirmation, decrypted with `password`; empty when it does not parse.
struct LcmpEntry {
    Bytes value;
    std::uint8_t flag = 0;
    std::uint8_t type = 0;
};
std::vector<std::pair<std::string, LcmpEntry>> lcmpConfirmEntries(const Bytes& frame, const std::string& password);

// HomePlug 1.0 and Verev.
Bytes homePlugStatRequest();
Bytes int51NetStatRequest();
Bytes verevWhoIsThere();

// Replaces the user device name (offset 116, 64 bytes) in a parameter block and recomputes the
// block checksum (bytes 8-11).
void renameThunderBlock(Bytes& block, const std::string& name);
// The same inside a Panther module: the second image's block, its image checksum and header checksum.
void renamePantherModule(Bytes& module, const std::string& name);

} // namespace plcsim_test
