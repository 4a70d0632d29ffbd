// How CVeskMonitor turns the answers of Sigma and Gigle devices into observation attributes.

#include "engine/monitor/vesk_monitor.h"

#include "common/logging.h"
#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

using namespace HomePlugAvMMEs;

namespace {

// GigleGetParam indexes of the manufacturer string, by firmware generation.
constexpr std::uint16_t gigleOldManufacturerParameter = 72;
// onGigleInfoConfirm picks 72 when the firmware version's leading digit is below 3 or absent, and
// 34 otherwise.
constexpr std::uint16_t gigleManufacturerParameter = 34;

} // namespace

// First step of a chain in which each answer sends the next request: ping, then network info, then
// receive rates, then transmit rates. Each request goes out before observationFor is checked, so
// the chain continues even when no observation can be kept.
void CVeskMonitor::onSigmaPingConfirm(const MacAddress& interfaceAddress, const SigmaPing::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    const std::string version = answer.version();
    developerLog("[vesk] RX Sigma Ping %s %s: %s\n", answer.isRemote() ? "R" : "L", deviceText.c_str(),
                 version.c_str());
    developerLog("[vesk] TX Sigma NetworkInfo %s\n", deviceText.c_str());
    sendNow(interfaceAddress, SigmaNetworkInfo::CRequest(device, interfaceAddress));
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    // Status 0 marks the device local, and any other status leaves local as it was; technology and
    // firmware are set either way.
    if (answer.status() == 0)
        observation->local = true;
    observation->technology = Technology::sigma;
    observation->firmwareVersion.store(version);
    observationChanged(interfaceAddress, *adapter, true);
}

void CVeskMonitor::onSigmaNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                             const SigmaNetworkInfo::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    developerLog("[vesk] RX Sigma NetworkInfo %s\n", deviceText.c_str());
    developerLog("[vesk] TX Sigma ReadMemRxRates %s\n", deviceText.c_str());
    sendNow(interfaceAddress, SigmaReadMemRxRates::CRequest(device, interfaceAddress));
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    // The identifier's bytes are copied one for one into a string, without stopping at a zero
    // byte.
    const NetworkIdentifier nid = answer.networkId();
    observation->networkMaster.store(answer.ccoAddress());
    observation->tei.store(answer.tei());
    observation->networkId.store(std::string(nid.begin(), nid.end()));
    observation->shortNetworkId.store(answer.shortNetworkId());
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onSigmaReadMemRxRatesConfirm(const MacAddress& interfaceAddress,
                                                const SigmaReadMemRxRates::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    developerLog("[vesk] RX Sigma ReadMemRxRates %s\n", deviceText.c_str());
    developerLog("[vesk] TX Sigma ReadMemTxRates %s\n", deviceText.c_str());
    sendNow(interfaceAddress, SigmaReadMemTxRates::CRequest(device, interfaceAddress));
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    // Receive figures are held in receiveRates and not reported yet. onSigmaReadMemTxRatesConfirm
    // merges them and clears the list, so this answer has to come before the transmit one for RX
    // figures to appear.
    observation->receiveRates.clear();
    for (const SigmaStationRate& entry : answer.stationRates())
        observation->receiveRates.push_back({entry.station, entry.rate, entry.raw});
}

void CVeskMonitor::onSigmaReadMemTxRatesConfirm(const MacAddress& interfaceAddress,
                                                const SigmaReadMemTxRates::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Sigma ReadMemTxRates %s\n", macText(device).c_str());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->stations.clear();
    RateMap rates;
    // A station listed in both answers gets one RateEntry with TX and RX filled. A station listed
    // only in the transmit answer keeps its RX fields at RateEntry's defaults.
    for (const SigmaStationRate& entry : answer.stationRates()) {
        observation->stations.insert(entry.station);
        rates[entry.station].txRate = entry.rate;
        rates[entry.station].txRaw = entry.raw;
    }
    for (const StationFigures& entry : observation->receiveRates) {
        observation->stations.insert(entry.station);
        rates[entry.station].rxRate = entry.rate;
        rates[entry.station].rxRaw = entry.raw;
    }
    observation->receiveRates.clear();
    // A new map replaces the old one; the stored pointer is to const, so a stored map is never
    // edited in place.
    observation->rates.store(std::make_shared<const RateMap>(std::move(rates)));
    observationChanged(interfaceAddress, *adapter, true);
}

void CVeskMonitor::onSigmaFlashReadParamConfirm(const MacAddress& interfaceAddress,
                                                const SigmaFlashReadParam::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string name = answer.name();
    developerLog("[vesk] RX Sigma FlashReadParam %s: %s\n", macText(device).c_str(), name.c_str());
    // Only the manufacturer and user strings are kept; any other parameter name is logged and
    // dropped.
    const bool manufacturer = name == SigmaFlashReadParam::manufacturerString;
    if (!manufacturer && name != SigmaFlashReadParam::userString)
        return;
    // The manufacturer string becomes product, and the user string becomes userDeviceName.
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    (manufacturer ? observation->product : observation->userDeviceName).store(answer.valueText());
    observationChanged(interfaceAddress, *adapter, false);
}

// The NetworkStats request goes out before observationFor is checked. The discovery name is stored
// as userDeviceName, not as product.
void CVeskMonitor::onGigleDiscoveryConfirm(const MacAddress& interfaceAddress, const GigleDiscovery::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    const std::string name = answer.name();
    developerLog("[vesk] RX Gigle Discovery %s %s: %s\n", answer.isRemote() ? "R" : "L", deviceText.c_str(),
                 name.c_str());
    developerLog("[vesk] TX Gigle NetwStats %s\n", deviceText.c_str());
    sendNow(interfaceAddress, GigleNetworkStats::CRequest(device, interfaceAddress));
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    // This handler only ever sets local; a remote answer leaves it as it was.
    if (!answer.isRemote())
        observation->local = true;
    observation->technology = Technology::gigle;
    observation->userDeviceName.store(name);
    observationChanged(interfaceAddress, *adapter, true);
}

void CVeskMonitor::onGigleInfoConfirm(const MacAddress& interfaceAddress, const GigleInfo::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string deviceText = macText(device);
    const std::string version = answer.firmwareVersion();
    developerLog("[vesk] RX Gigle Info %s: \"%s\"\n", deviceText.c_str(), version.c_str());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->firmwareVersion.store(version);
    // The product is asked for only when the quick mask is off and the product is due for refresh.
    // The method then returns without observationChanged, and onGigleGetParamConfirm reports the
    // change once the value arrives.
    if (!hasMask(MonitorMask::quick) && observation->product.isDue(settings.refreshTicks)) {
        // The generation is the leading digit: "2.4" gives 2 and parameter 72, while "3.0" gives 3
        // and parameter 34. An empty version, or one starting with a letter, gives 0 and so 72.
        const int generation = !version.empty() && version[0] >= '0' && version[0] <= '9' ? version[0] - '0' : 0;
        const std::uint16_t parameter = generation < 3 ? gigleOldManufacturerParameter : gigleManufacturerParameter;
        developerLog("[vesk] TX sending Gigle GetParam %d (MftStr) %s\n", parameter, deviceText.c_str());
        queue(interfaceAddress, *adapter,
              std::make_unique<GigleGetParam::CRequest>(device, interfaceAddress, parameter));
        return;
    }
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onGigleGetParamConfirm(const MacAddress& interfaceAddress, const GigleGetParam::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const std::string value = answer.valueText();
    developerLog("[vesk] RX Gigle GetParam %s: %s\n", macText(device).c_str(), value.c_str());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->product.store(value);
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onGigleNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                             const GigleNetworkInfo::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Gigle NetwInfo %s: %d networks\n", macText(device).c_str(), answer.networkCount());
    // Answers listing zero networks or several are ignored; only a single network's TEI and master
    // are stored.
    if (answer.networkCount() != 1)
        return;
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    const GigleNetworkInfo::Network network = answer.network(0);
    observation->tei.store(network.tei);
    observation->networkMaster.store(network.ccoAddress);
    observationChanged(interfaceAddress, *adapter, false);
}

void CVeskMonitor::onGigleNetworkStatsConfirm(const MacAddress& interfaceAddress,
                                              const GigleNetworkStats::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Gigle NetwStats %s: %d stations\n", macText(device).c_str(), answer.stationCount());
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    const std::size_t first = GigleNetworkStats::stations.first;
    const std::size_t length = GigleNetworkStats::stations.entryLength;
    // Bounded both by the declared count and by how many entries fit after `first`: with 5
    // declared, 50 bytes after `first` and entries 12 bytes long, 4 are read.
    const std::size_t count = std::min<std::size_t>(answer.stationCount(), (answer.size() - first) / length);
    observation->stations.clear();
    RateMap rates;
    for (std::size_t i = 0; i < count; ++i) {
        const GigleNetworkStats::Station station = answer.station(i);
        observation->stations.insert(station.address);
        RateEntry& entry = rates[station.address];
        entry.txRate = station.txFigure;
        entry.rxRate = station.rxFigure;
        // Here the reported figure is the rate and raw is derived from it: figure 210 gives raw
        // 210 * 16 / 21 = 160.
        entry.txRaw = station.txFigure * 16.0 / 21.0;
        entry.rxRaw = station.rxFigure * 16.0 / 21.0;
    }
    observation->rates.store(std::make_shared<const RateMap>(std::move(rates)));
    observationChanged(interfaceAddress, *adapter, true);
}
