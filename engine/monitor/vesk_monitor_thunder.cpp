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

// The coupling byte used for answers of the older NetworkInfo form, which carry none. Both of its
// nibbles are 15, so couplingName gives "unknown" for transmit and receive alike.
constexpr std::uint8_t noCoupling = 0xFF;

// Decides from the device id and the version text whether the answering device runs its boot
// loader. Id 1 accepts either of two texts, id 6 always counts, and ids 0, 3 and 7 to 31 need
// "BootLoader". Every other id never counts. The result decides whether onThunderGetVersionConfirm
// takes the device at once and whether it sends it further requests.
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

// Maps one 4-bit coupling code to its text. Codes 3 to 15, including the 15 of noCoupling, give
// "unknown".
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
    // Takes the smaller of the announced count and the number of whole entries between `first` and
    // the record's end. Example: 18 bytes after `first` with 6-byte entries allow 3, so an
    // announced 10 becomes 3. A partial trailing entry is dropped by the integer division.
    return std::min(count, (recordLength - first) / entryLength);
}

// The user data at their own positions of the parameter block.
using UserDataImage = std::array<std::uint8_t, userDataOffset + userDataLength>;

// A 64-byte text field of the parameter-block image, cut at the first zero byte.
std::string imageText(const UserDataImage& image, std::size_t position)
{
    // The field is read at its absolute parameter-block position inside the image. Because strnlen
    // stops at textLength, a field with no zero byte yields exactly textLength characters.
    const char* start = reinterpret_cast<const char*>(image.data() + position);
    return std::string(start, strnlen(start, textLength));
}

} // namespace

// Handles a GetVersion answer on the adapter that owns `interfaceAddress`; answers for an unknown
// adapter or with a non-zero status are dropped. A device that is already observed, or that runs
// its boot loader, gets its version and technology stored here. Any other device goes to
// takeBroadcastVersion as a candidate.
void CVeskMonitor::onThunderGetVersionConfirm(const MacAddress& interfaceAddress,
                                              const ThunderGetVersion::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.status() != 0)
        return;
    const MacAddress device = answer.source();
    const std::string version = answer.version();
    const std::uint8_t deviceId = answer.deviceId();
    // A station that has not yet answered a request addressed to it stays a candidate (a device in a boot
    // loader, which answers little else, is taken at once).
    if (adapter->observations.count(device) == 0 && !runsBootLoader(deviceId, version)) {
        takeBroadcastVersion(interfaceAddress, *adapter, device, answer);
        return;
    }
    developerLog("[vesk] RX Thunder GetVersion %s: %s\n", macText(device).c_str(), version.c_str());
    // When observationFor yields null, nothing of this answer is stored.
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->firmwareVersion.store(version);
    observation->technology = answer.technology();
    // A device in its boot loader is only marked local. The return skips both the magic broadcasts
    // and the network-info request.
    if (runsBootLoader(deviceId, version)) {
        observation->local = true;
        observationChanged(interfaceAddress, *adapter, true);
        return;
    }
    // Each magic broadcast goes out at most once per adapter, guarded by flags on the adapter
    // record, so repeated version answers do not repeat it.
    sendMagicRequests(interfaceAddress, *adapter, deviceId, version);
    // The flag stops a second version answer from the same device from sending another
    // network-info request.
    if (!observation->networkInfoRequested) {
        observation->networkInfoRequested = true;
        requestNetworkInfo(interfaceAddress, device, deviceId, true);
    }
    observationChanged(interfaceAddress, *adapter, true);
}

// Records a version answer from a device that is not yet observed, as a candidate. Only the first
// such answer per candidate starts a network-info request and resets its age counter. Later
// answers only refresh the version and technology and may trigger a magic broadcast that has not
// gone out yet.
void CVeskMonitor::takeBroadcastVersion(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                        const ThunderGetVersion::CConfirm& answer)
{
    const std::string version = answer.version();
    const std::uint8_t deviceId = answer.deviceId();
    // Candidate answers are logged only when traceAllowed permits. The same decision is passed to
    // requestNetworkInfo, so its request line follows the same rule.
    const bool traced = traceAllowed(adapter);
    if (traced)
        developerLog("[vesk] RX Thunder GetVersion %s: %s\n", macText(device).c_str(), version.c_str());
    StationCandidate& candidate = candidateFor(adapter, device);
    candidate.firmwareVersion = version;
    candidate.technology = answer.technology();
    sendMagicRequests(adapterMac, adapter, deviceId, version);
    if (candidate.networkInfoRequested)
        return;
    candidate.networkInfoRequested = true;
    candidate.ageTicks = 0;
    // Each immediate send raises the adapter's counter, so only the first
    // immediateCandidateRequests new candidates are asked at once and the rest go through the
    // adapter's queue. With a limit of 2, for example, the third new candidate is queued.
    if (adapter.candidateRequests < immediateCandidateRequests) {
        ++adapter.candidateRequests;
        requestNetworkInfo(adapterMac, device, deviceId, traced);
    } else if (deviceId < 4) {
        queue(adapterMac, adapter, std::make_unique<ThunderNetworkInfo::CRequest>(device, adapterMac));
    } else {
        queue(adapterMac, adapter, std::make_unique<ThunderNetworkInfoV1::CRequest>(device, adapterMac));
    }
}

// Sends one of two special broadcasts on the adapter, each at most once per adapter. A device with
// id 1 whose version starts with the tested prefix (rfind at position 0 is a prefix test) leads to
// the ReadModuleData broadcast. Every other device leads to the GetDeviceAttributes broadcast.
// Once the matching flag is set, that branch sends nothing, and the other branch is not tried
// instead.
void CVeskMonitor::sendMagicRequests(const MacAddress& adapterMac, AdapterRecord& adapter, std::uint8_t deviceId,
                                     const std::string& version)
{
    const std::string adapterText = macText(adapterMac);
    if (deviceId == 1 && version.rfind("INT6000-MAC-1-", 0) == 0) {
        if (!adapter.readModDataMagicSent) {
            adapter.readModDataMagicSent = true;
            developerLog("[vesk] ## sending Thunder ReadModData(Magic) special broadcast on %s\n", adapterText.c_str());
            // Reads magicLength bytes at magicOffset. onThunderReadModuleDataConfirm recognizes
            // the answers by exactly this length and offset pair.
            sendNow(adapterMac, ThunderReadModuleData::CRequest(localManagementAddress(), adapterMac, thunderModule,
                                                                magicLength, magicOffset));
        }
    } else if (!adapter.getDeviceAttributesMagicSent) {
        adapter.getDeviceAttributesMagicSent = true;
        developerLog("[vesk] ## sending Thunder GetDeviceAttributes(Magic) special broadcast on %s\n",
                     adapterText.c_str());
        // The cookie sent here comes back in the answers, and onThunderGetDeviceAttributesConfirm
        // uses it to tell them from answers to directed requests.
        sendNow(adapterMac, ThunderGetDeviceAttributes::CRequest(localManagementAddress(), adapterMac,
                                                                 ThunderGetDeviceAttributes::magicCookie, 0));
    }
}

// Sends the network-info request at once, in the form the device id calls for. It does not check
// whether a request was already sent; callers keep the per-device flags. `traced` controls only
// the log line.
void CVeskMonitor::requestNetworkInfo(const MacAddress& adapterMac, const MacAddress& device, std::uint8_t deviceId,
                                      bool traced)
{
    if (deviceId < 4) {
        if (traced)
            developerLog("[vesk] TX Thunder NetworkInfo %s\n", macText(device).c_str());
        sendNow(adapterMac, ThunderNetworkInfo::CRequest(device, adapterMac));
    } else {
        if (traced)
            developerLog("[vesk] TX Thunder NetworkInfoV1 %s\n", macText(device).c_str());
        sendNow(adapterMac, ThunderNetworkInfoV1::CRequest(device, adapterMac));
    }
}

// Marks the device as local on whichever record holds it, looking first among observations and
// then among candidates, and returns false when neither has it. An unknown technology leaves the
// stored one in place, and so does an absent attribute. Callers report a change only when the
// device was an observation beforehand, so a candidate is updated without a report.
bool CVeskMonitor::noteLocalAnswer(AdapterRecord& adapter, const MacAddress& device, int technology,
                                   std::optional<std::uint8_t> deviceAttribute)
{
    auto known = adapter.observations.find(device);
    if (known != adapter.observations.end()) {
        ObservationRecord& observation = known->second;
        observation.local = true;
        if (technology != Technology::unknown)
            observation.technology = technology;
        if (deviceAttribute)
            observation.deviceAttribute.store(*deviceAttribute);
        return true;
    }
    auto candidate = adapter.candidates.find(device);
    if (candidate == adapter.candidates.end())
        return false;
    candidate->second.local = true;
    if (technology != Technology::unknown)
        candidate->second.technology = technology;
    if (deviceAttribute)
        candidate->second.deviceAttribute = deviceAttribute;
    return true;
}

// Handles two kinds of ReadModuleData answers from the Thunder module. One is the magic broadcast
// answer, told apart by its length and offset alone. The other is a read of the parameter-block
// user data. Answers from other modules or on unknown adapters are dropped.
void CVeskMonitor::onThunderReadModuleDataConfirm(const MacAddress& interfaceAddress,
                                                  const ThunderReadModuleData::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr || answer.moduleId() != thunderModule)
        return;
    const MacAddress device = answer.source();
    // The status is not consulted here. Any answer with this length and offset marks the device as
    // local, with thunder as its technology.
    if (answer.length() == magicLength && answer.offset() == magicOffset) {
        const bool known = adapter->observations.count(device) != 0;
        if (known || traceAllowed(*adapter))
            developerLog("[vesk] RX Thunder ReadModData(Magic) %s: local\n", macText(device).c_str());
        if (noteLocalAnswer(*adapter, device, Technology::thunder, std::nullopt) && known)
            observationChanged(interfaceAddress, *adapter, true);
        return;
    }
    // A user-data read is taken only with status 0 and exactly the user-data length at the
    // user-data offset. Anything else is dropped without a log line.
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

// Copies the user data into a zero-filled image at its own parameter-block position, so the field
// offsets apply as they are, then extracts the version suffix and three text fields. A shorter
// `length` leaves the rest of the image zero, which reads as empty texts.
void CVeskMonitor::storeParameterBlockNames(ObservationRecord& observation, const std::uint8_t* userData,
                                            std::size_t length)
{
    UserDataImage image{};
    std::memcpy(image.data() + userDataOffset, userData, std::min<std::size_t>(length, userDataLength));
    // The suffix is little-endian: bytes 0x34 then 0x12 give 0x1234.
    observation.versionSuffix.store(
        static_cast<std::uint16_t>(image[versionSuffixOffset] | image[versionSuffixOffset + 1] << 8));
    observation.product.store(imageText(image, productOffset));
    observation.userDeviceName.store(imageText(image, deviceNameOffset));
    observation.userNetworkName.store(imageText(image, networkNameOffset));
}

// Reads a device's names from a Panther image in two steps on the Panther module, sub id 0. An
// answer of header size at offset 0 is the first image's header. It yields the user-data offset in
// the parameter-block image that follows, and that offset is requested next. An answer of
// user-data length is accepted only at that offset and only for a device that is already an
// observation.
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
        // Keeps the requested offset so the later answer can be matched to this request. While it
        // is 0, no header has been handled and any user-data answer is ignored.
        observation->nameReadState = readOffset;
        developerLog("[vesk] TX Thunder ModOpRead(PibUserData@%u) %s\n", readOffset, deviceText.c_str());
        sendNow(interfaceAddress, ThunderModuleOperationRead::CRequest(device, interfaceAddress, PantherImage::module,
                                                                       0, userDataLength, readOffset));
        return;
    }
    if (answer.length() != userDataLength || answer.status() != 0)
        return;
    // A plain lookup, so a user-data answer for a device that is not among the observations is
    // dropped.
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

// Stores the manufacturing string as the product name. When the stored device attribute is 3 or
// more, the version suffix and both user names are also cleared, so values from an earlier
// parameter-block read do not stay beside this product text.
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

// Decodes an Ethernet PHY answer into link state, speed and duplex and stores it. pantherPortState
// tracks which of a Panther's two ports is being asked.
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
    // Only a successful answer with link status 2 carries speed and duplex. Speed codes 0, 1 and 2
    // give 10, 100 and 1000 Mb/s, and other codes give 0. Duplex code 0 gives 1, code 1 gives 2,
    // and others give 0. A successful answer with another link status gives link state 1 for
    // status 1 and 0 otherwise. A failed answer leaves `decoded` at its default.
    if (status == 0 && link == 2) {
        static constexpr int speeds[] = {10, 100, 1000};
        decoded.linkState = 2;
        decoded.speedMbps = answer.speed() < 3 ? speeds[answer.speed()] : 0;
        decoded.duplex = answer.duplex() == 0 ? 1 : answer.duplex() == 1 ? 2 : 0;
    } else if (status == 0) {
        decoded.linkState = link == 1 ? 1 : 0;
    }
    // In state 2 every answer is stored, and a failed one is stored as link state 1 with no speed
    // or duplex. In any other state a failed answer is dropped.
    if (observation->pantherPortState == 2) {
        observation->ethernet.store(status != 0 ? EthernetState{1, 0, 0} : decoded);
    } else {
        if (status != 0)
            return;
        // Example: a device in state 1 answers with status 0 and link 1. It moves to state 2 and
        // the second port is asked. That port's answer with link 2, speed code 1 and duplex code 0
        // is then stored as link 2, 100 Mb/s, duplex 1.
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

// Handles GetDeviceAttributes answers. The cookie tells a broadcast answer from the answer to a
// directed request.
void CVeskMonitor::onThunderGetDeviceAttributesConfirm(const MacAddress& interfaceAddress,
                                                       const ThunderGetDeviceAttributes::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    const bool magic = answer.cookie() == ThunderGetDeviceAttributes::magicCookie;
    if (magic) {
        // The answer to a broadcast: it makes no candidate an observation.
        const bool known = adapter->observations.count(device) != 0;
        if (known || traceAllowed(*adapter))
            developerLog("[vesk] RX Thunder GetDeviceAttributes(Magic) %s (%d)\n", macText(device).c_str(),
                         answer.attribute());
        // The technology is passed as unknown so the stored one stays; only the local mark and the
        // attribute change.
        if (noteLocalAnswer(*adapter, device, Technology::unknown, answer.attribute()) && known)
            observationChanged(interfaceAddress, *adapter, true);
        return;
    }
    // A directed answer goes through observationFor and then stores the attribute, whatever its
    // value.
    ObservationRecord* observation = observationFor(*adapter, device);
    if (observation == nullptr)
        return;
    developerLog("[vesk] RX Thunder GetDeviceAttributes %s (%d)\n", macText(device).c_str(), answer.attribute());
    observation->deviceAttribute.store(answer.attribute());
    observationChanged(interfaceAddress, *adapter, false);
}

// Decodes the older NetworkInfo form: for each station, raw transmit and receive rates with no
// coupling, plus the network's identifiers.
void CVeskMonitor::onThunderNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                               const ThunderNetworkInfo::CConfirm& answer)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX Thunder NetworkInfo %s (%s)\n", macText(device).c_str(),
                 macText(answer.ccoAddress()).c_str());
    // An answer addressed to the device makes a candidate an observation, even one that asks for the other form.
    const bool promoted = adapter->observations.count(device) == 0;
    if (observationFor(*adapter, device) == nullptr)
        return;
    // Example: an announced station count of 8 in a record with room for 5 whole entries reads 5
    // stations.
    const std::size_t count = entriesInside(answer.stationCount(), answer.size(), ThunderNetworkInfo::stations.first,
                                            ThunderNetworkInfo::stations.entryLength);
    std::set<MacAddress> stations;
    RateMap rates;
    for (std::size_t i = 0; i < count; ++i) {
        const ThunderNetworkInfo::Station station = answer.station(i);
        // A rate at the overflow value cannot be given in this form. The whole answer is
        // discarded, nothing is stored, and the same device is asked with NetworkInfoV1 instead. A
        // promotion made above is still reported, because storeNetworkInfo is not reached.
        if (station.txRate == ThunderNetworkInfo::rateOverflow || station.rxRate == ThunderNetworkInfo::rateOverflow) {
            developerLog("[vesk] TX Thunder NetworkInfoV1 %s\n", macText(device).c_str());
            sendNow(interfaceAddress, ThunderNetworkInfoV1::CRequest(device, interfaceAddress));
            if (promoted)
                observationChanged(interfaceAddress, *adapter, true);
            return;
        }
        stations.insert(station.address);
        // With noCoupling both coupling texts become "unknown". A station listed twice keeps its
        // last rate entry and appears once in the set.
        rates[station.address] = networkInfoRate(station.txRate, station.rxRate, noCoupling);
    }
    // The identifier bytes are copied into the string as they are, zero bytes included.
    const NetworkIdentifier nid = answer.networkId();
    storeNetworkInfo(interfaceAddress, *adapter, device, answer.tei(), answer.ccoAddress(),
                     std::string(nid.begin(), nid.end()), answer.shortNetworkId(), stations, std::move(rates));
}

// Decodes NetworkInfoV1. It is like the older form, but each station carries a coupling byte and
// there is no overflow check. storeNetworkInfo looks the device up through observationFor, so an
// answer from a candidate is taken too.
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

// Replaces the device's stations, rates, TEI, network master, network id and short network id with
// the given values and reports the change. Candidates among the named stations also go through
// observationFor.
void CVeskMonitor::storeNetworkInfo(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                    std::uint8_t tei, const MacAddress& cco, const std::string& networkId,
                                    std::uint8_t shortNetworkId, const std::set<MacAddress>& stations, RateMap rates)
{
    ObservationRecord* observation = observationFor(adapter, device);
    if (observation == nullptr)
        return;
    // The device answered a request addressed to it; the stations it names as its network's members are no
    // mere broadcast answerers either.
    for (const MacAddress& station : stations) {
        if (adapter.candidates.count(station) != 0)
            observationFor(adapter, station);
    }
    observation->stations = stations;
    // The rates are published as a new shared immutable map, so a holder of the previous pointer
    // keeps an unchanged map.
    observation->rates.store(std::make_shared<const RateMap>(std::move(rates)));
    observation->tei.store(tei);
    observation->networkMaster.store(cco);
    observation->networkId.store(networkId);
    observation->shortNetworkId.store(shortNetworkId);
    observationChanged(adapterMac, adapter, true);
}

// Replaces the set of addresses the device reports as bridged. The count is clipped to the record
// like the station lists, and repeated addresses collapse in the set.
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
