#pragma once
// Turns the network monitor's device records into the GetNetworkOverview message: one Device per
// local and per remote record, and the data rates between them.

#include "engine/monitor/device_records.h"
#include "engine/packet/mac_address.h"

#include "getnetworkoverview.pb.h"

#include <cstdint>
#include <list>
#include <string>

namespace NetworkOverview {

// The product name in front of a bracketed item list ("Name [MT2730;X]" gives "Name").
std::string productName(const std::string& product);
// The first item of the bracketed list that begins with "MT", or "".
std::string productId(const std::string& product);
// The short firmware version by technology code, empty when the version text has no known form.
std::string versionText(int technology, const std::string& version);
// The short version followed by "-<suffix>" when the version suffix is not 0.
std::string friendlyVersion(int technology, const std::string& version, std::uint16_t suffix);
// "" for the names adapters carry when the user never named them.
std::string userDeviceName(const std::string& name);
std::string userNetworkName(const std::string& name);
// The leading part of the router-detection output made of MAC-address characters.
std::string routerMacText(const std::string& output);

// Appends the devices and data rates of `locals` (with their remotes) to `overview`, in list
// order. The logical network is created with the first device.
void addDevices(const std::list<LocalDeviceRecord>& locals, const MacAddress& router,
                plcnet::api::GetNetworkOverview& overview);
// Appends one local Device per Verev audio device: its MAC and IPv4 address (its family has no code in the
// API, so its technology stays unknown; it reports no name, version or rates).
void addAudioDevices(const std::list<AudioDeviceRecord>& audios, plcnet::api::GetNetworkOverview& overview);

} // namespace NetworkOverview
