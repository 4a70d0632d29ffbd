// How CVeskMonitor turns the answers of Thunder and Panther devices (and the standard bridging
// information) into observation attributes.

#include "engine/monitor/vesk_monitor.h"

#include "common/logging.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/homeplugav/parameter_block_layout.h"
#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace HomePlugAvMMEs;
using namespace HomePlugAvMMEs::ParameterBlock;

namespace {

constexpr std::uint8_t noCoupling = 0xFF;

bool runsBootLoader(std::uint8_t deviceId, const std::string& version)
{
    if (deviceId == 1)
        return version == "INT6000_SoftLoader" || version == "BootLoader";
    if (deviceId == 6)
        return true;
    if (deviceId == 0 || deviceId == 3 || (deviceId >= 7 && deviceId <= 31))
        return version == "BootLoader";
    return false;
}

const char* couplingName(int code)
{
    switch (code) {
    case 0:
        return "Primary";
    case 1:
        return "Alternate";
    case 2:
        return "MIMO";
    default:
        return "unknown";
    }
}

RateEntry networkInfoRate(double tx, double rx, std::uint8_t coupling)
{
    constexpr double rateFactor = 21.0 * 0.0625;
    RateEntry entry;
    entry.txRate = tx * rateFactor;
    entry.rxRate = rx * rateFactor;
    entry.txRaw = tx;
    entry.rxRaw = rx;
    entry.txCoupling = couplingName(coupling >> 4);
    entry.rxCoupling = couplingName(coupling & 0x0F);
    return entry;
}

// Entries of `count` announced ones that lie wholly inside a record of `recordLength` bytes.
std::size_t entriesInside(std::size_t count, std::size_t recordLength, std::size_t first, std::size_t entryLength)
{
    return std::min(count, (recordLength - first) / entryLength);
}

// The user data at their own positions of the parameter block.
using UserDataImage = std::array<std::uint8_t, userDataOffset + userDataLength>;

// A 64-byte text field of the parameter-block image, cut at the first zero byte.
std::string imageText(const UserDataImage& image, std::size_t position)
{
    const char* start = reinterpret_cast<const char*>(image.data() + position);
    return std::string(start, strnlen(start, textLength));
}

} // namespace

void CVeskMonitor::onThunderGetVersionConfirm(const MacAddress& interfaceAddress,
                                              const ThunderGetVersion::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.status() != 0)
        return;
    const MacAddress device = answer.source();
    const std::string version = answer.version();
    developerLog("[vesk] RX Thunder GetVersion %s: %s\n", macText(device).c_str(), version.c_str());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->firmwareVersion.store(version);
    const std::uint8_t deviceId = answer.deviceId();
    observation->technology = answer.technology();
    if (runsBootLoader(deviceId, version)) {
        observation->local = true;
        observationChanged(interfaceAddress, *adapter, true);
        return;
    }
    const std::string adapterText = macText(interfaceAddress);
    if (deviceId == 1 && version.rfind("INT6000-MAC-1-", 0) == 0) {
        if (!adapter->readModDataMagicSent) {
            adapter->readModDataMagicSent = true;
            developerLog("[vesk] ## sending Thunder ReadModData(Magic) special broadcast on %s\n", adapterText.c_str());
            sendNow(interfaceAddress, ThunderReadModuleData::CRequest(localManagementAddress(), interfaceAddress,
                                                                      thunderModule, magicLength, magicOffset));
        }
    } else if (!adapter->getDeviceAttributesMagicSent) {
        adapter->getDeviceAttributesMagicSent = true;
        developerLog("[vesk] ## sending Thunder GetDeviceAttributes(Magic) special broadcast on %s\n",
                     adapterText.c_str());
        sendNow(interfaceAddress, ThunderGetDeviceAttributes::CRequest(localManagementAddress(), interfaceAddress,
                                                                       ThunderGetDeviceAttributes::magicCookie, 0));
    }
    if (!observation->networkInfoRequested) {
        observation->networkInfoRequested = true;
        if (deviceId < 4) {
            developerLog("[vesk] TX Thunder NetworkInfo %s\n", macText(device).c_str());
            sendNow(interfaceAddress, ThunderNetworkInfo::CRequest(device, interfaceAddress));
        } else {
            developerLog("[vesk] TX Thunder NetworkInfoV1 %s\n", macText(device).c_str());
            sendNow(interfaceAddress, ThunderNetworkInfoV1::CRequest(device, interfaceAddress));
        }
    }
    observationChanged(interfaceAddress, *adapter, true);
}

void CVeskMonitor::onThunderReadModuleDataConfirm(const MacAddress& interfaceAddress,
                                                  const ThunderReadModuleData::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.moduleId() != thunderModule)
        return;
    const MacAddress device = answer.source();
    if (answer.length() == magicLength && answer.offset() == magicOffset) {
        developerLog("[vesk] RX Thunder ReadModData(Magic) %s: local\n", macText(device).c_str());
        ObservationRecord* observation = observationFor(*adapter, device);
        if (observation == nullptr)
            return;
        observation->local = true;
        observation->technology = Technology::thunder;
        observationChanged(interfaceAddress, *adapter, true);
        return;
    }
    if (answer.status() != 0 || answer.length() != userDataLength || answer.offset() != userDataOffset)
        return;
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    storeParameterBlockNames(*observation, answer.moduleData(), userDataLength);
    developerLog("[vesk] RX Thunder ReadModData(PibUserData) %s: %s\n", macText(device).c_str(),
                 observation->product.value.c_str());
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::storeParameterBlockNames(ObservationRecord& observation, const std::uint8_t* userData,
                                            std::size_t length)
{
    UserDataImage image{};
    std::memcpy(image.data() + userDataOffset, userData, std::min<std::size_t>(length, userDataLength));
    observation.versionSuffix.store(
        static_cast<std::uint16_t>(image[versionSuffixOffset] | image[versionSuffixOffset + 1] << 8));
    observation.product.store(imageText(image, productOffset));
    observation.userDeviceName.store(imageText(image, deviceNameOffset));
    observation.userNetworkName.store(imageText(image, networkNameOffset));
}

void CVeskMonitor::onThunderModuleOperationReadConfirm(const MacAddress& interfaceAddress,
                                                       const ThunderModuleOperationRead::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.moduleId() != PantherImage::module || answer.subId() != 0)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    if (answer.length() == PantherImage::headerSize) {
        if (answer.offset() != 0 || answer.status() != 0)
            return;
        ObservationRecord* observation = observationFor(*adapter, device);
        if (observation == nullptr)
            return;
        developerLog("[vesk] RX Thunder ModOpRead(NvmHeader2) %s\n", deviceText.c_str());
        // The parameter-block image follows the first one: its data start behind the header the first one names.
        const std::uint32_t readOffset = answer.moduleU32le(PantherImage::Header::nextHeader) +
                                         static_cast<std::uint32_t>(PantherImage::headerSize) + userDataOffset;
        observation->nameReadState = readOffset;
        developerLog("[vesk] TX Thunder ModOpRead(PibUserData@%u) %s\n", readOffset, deviceText.c_str());
        sendNow(interfaceAddress, ThunderModuleOperationRead::CRequest(device, interfaceAddress, PantherImage::module,
                                                                       0, userDataLength, readOffset));
        return;
    }
    if (answer.length() != userDataLength || answer.status() != 0)
        return;
    auto found = adapter->observations.find(device);
    if (found == adapter->observations.end())
        return;
    ObservationRecord& observation = found->second;
    if (observation.nameReadState == 0 || answer.offset() != observation.nameReadState)
        return;
    storeParameterBlockNames(observation, answer.moduleData(), userDataLength);
    developerLog("[vesk] RX Thunder ModOpRead(PibUserData@%u) %s: %s \"%s\"\n", answer.offset(), deviceText.c_str(),
                 observation.product.value.c_str(), observation.userDeviceName.value.c_str());
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onThunderGetManufacturingStringConfirm(const MacAddress& interfaceAddress,
                                                          const ThunderGetManufacturingString::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.status() != 0)
        return;
    ObservationRecord* observation = observationFor(*adapter, answer.source());
    if (observation == nullptr)
        return;
    observation->product.store(answer.text());
    if (observation->deviceAttribute.value >= 3) {
        observation->versionSuffix.store(0);
        observation->userDeviceName.store(std::string());
        observation->userNetworkName.store(std::string());
    }
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onThunderEthernetPhySettingsConfirm(const MacAddress& interfaceAddress,
                                                       const ThunderEthernetPhySettings::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::uint8_t status = answer.status();
    const std::uint8_t link = answer.linkStatus();
    developerLog("[vesk] RX Thunder EthPhySettings %s (Status %d, LinkStatus %d)\n", macText(device).c_str(), status,
                 link);
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    EthernetState decoded;
    if (status == 0 && link == 2) {
        static constexpr int speeds[] = {10, 100, 1000};
        decoded.linkState = 2;
        decoded.speedMbps = answer.speed() < 3 ? speeds[answer.speed()] : 0;
        decoded.duplex = answer.duplex() == 0 ? 1 : answer.duplex() == 1 ? 2 : 0;
    } else if (status == 0) {
        decoded.linkState = link == 1 ? 1 : 0;
    }
    if (observation->pantherPortState == 2) {
        observation->ethernet.store(status != 0 ? EthernetState{1, 0, 0} : decoded);
    } else {
        if (status != 0)
            return;
        if (link == 1 && observation->pantherPortState == 1) {
            // The Panther's first port has no link: its Ethernet side is the second port.
            observation->pantherPortState = 2;
            developerLog("[vesk] TX Thunder EthPhySettings (0x10) %s\n", macText(device).c_str());
            sendNow(interfaceAddress, ThunderEthernetPhySettings::CRequest(device, interfaceAddress,
                                                                           ThunderEthernetPhySettings::secondPort));
            return;
        }
        observation->ethernet.store(decoded);
    }
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onThunderGetDeviceAttributesConfirm(const MacAddress& interfaceAddress,
                                                       const ThunderGetDeviceAttributes::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    const bool magic = answer.cookie() == ThunderGetDeviceAttributes::magicCookie;
    developerLog(magic ? "[vesk] RX Thunder GetDeviceAttributes(Magic) %s (%d)\n"
                       : "[vesk] RX Thunder GetDeviceAttributes %s (%d)\n",
                 macText(device).c_str(), answer.attribute());
    if (magic)
        observation->local = true;
    observation->deviceAttribute.store(answer.attribute());
    observationChanged(interfaceAddress, *adapter, magic);
}

void CVeskMonitor::onThunderNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                               const ThunderNetworkInfo::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Thunder NetworkInfo %s (%s)\n", macText(device).c_str(),
                 macText(answer.ccoAddress()).c_str());
    const std::size_t count = entriesInside(answer.stationCount(), answer.size(), ThunderNetworkInfo::stations.first,
                                            ThunderNetworkInfo::stations.entryLength);
    std::set<MacAddress> stations;
    RateMap rates;
    for (std::size_t i = 0; i < count; ++i) {
        const ThunderNetworkInfo::Station station = answer.station(i);
        if (station.txRate == ThunderNetworkInfo::rateOverflow || station.rxRate == ThunderNetworkInfo::rateOverflow) {
            developerLog("[vesk] TX Thunder NetworkInfoV1 %s\n", macText(device).c_str());
            sendNow(interfaceAddress, ThunderNetworkInfoV1::CRequest(device, interfaceAddress));
            return;
        }
        stations.insert(station.address);
        rates[station.address] = networkInfoRate(station.txRate, station.rxRate, noCoupling);
    }
    const NetworkIdentifier nid = answer.networkId();
    storeNetworkInfo(interfaceAddress, *adapter, device, answer.tei(), answer.ccoAddress(),
                     std::string(nid.begin(), nid.end()), answer.shortNetworkId(), stations, std::move(rates));
}

void CVeskMonitor::onThunderNetworkInfoV1Confirm(const MacAddress& interfaceAddress,
                                                 const ThunderNetworkInfoV1::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Thunder NetworkInfoV1 %s (%s)\n", macText(device).c_str(),
                 macText(answer.ccoAddress()).c_str());
    const std::size_t count = entriesInside(answer.stationCount(), answer.size(), ThunderNetworkInfoV1::stations.first,
                                            ThunderNetworkInfoV1::stations.entryLength);
    std::set<MacAddress> stations;
    RateMap rates;
    for (std::size_t i = 0; i < count; ++i) {
        const ThunderNetworkInfoV1::Station station = answer.station(i);
        stations.insert(station.address);
        rates[station.address] = networkInfoRate(station.txRate, station.rxRate, station.coupling);
    }
    const NetworkIdentifier nid = answer.networkId();
    storeNetworkInfo(interfaceAddress, *adapter, device, answer.tei(), answer.ccoAddress(),
                     std::string(nid.begin(), nid.end()), answer.shortNetworkId(), stations, std::move(rates));
}

void CVeskMonitor::storeNetworkInfo(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                    std::uint8_t tei, const MacAddress& cco, const std::string& networkId,
                                    std::uint8_t shortNetworkId, const std::set<MacAddress>& stations, RateMap rates)
{
    ObservationRecord* observation = observationFor(adapter, device);
    if (observation == nullptr)
        return;
    observation->stations = stations;
    observation->rates.store(std::make_shared<const RateMap>(std::move(rates)));
    observation->tei.store(tei);
    observation->networkMaster.store(cco);
    observation->networkId.store(networkId);
    observation->shortNetworkId.store(shortNetworkId);
    observationChanged(adapterMac, adapter, true);
}

void CVeskMonitor::onBridgingInformationConfirm(const MacAddress& interfaceAddress,
                                                const BridgingInformation::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Thunder BridgingInformation %s (%d bridge entries)\n", macText(device).c_str(),
                 answer.addressCount());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    const std::size_t count = entriesInside(answer.addressCount(), answer.size(), BridgingInformation::addresses.first,
                                            BridgingInformation::addresses.entryLength);
    std::set<MacAddress> bridged;
    for (std::size_t i = 0; i < count; ++i)
        bridged.insert(answer.bridgedAddress(i));
    observation->bridged.store(std::move(bridged));
    observationChanged(interfaceAddress, *adapter, false);
}
