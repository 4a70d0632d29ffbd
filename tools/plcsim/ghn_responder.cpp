// G.hn (Spirit) adapters: the LLC/SNAP discovery, answered by the local adapters, and LCMP
// parameter reads and writes, accepted only with the adapter's access password.

#include "tools/plcsim/lcmp_codec.h"
#include "tools/plcsim/rate_figures.h"
#include "tools/plcsim/responder.h"

namespace plcsim {

namespace {

// These six bytes open both the discovery request and its answer at offset 14; isDiscoveryRequest
// compares them byte for byte.
constexpr std::uint8_t discoveryHead[6] = {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D};

struct ProductParts {
    std::string manufacturer;
    std::string name;
    std::string productClass;
};

// "Manufacturer Name [Class]" -> its three parts, the form the read answer carries.
ProductParts splitProduct(const std::string& product)
{
    ProductParts parts;
    std::string head = product;
    // A class is split off only when the text ends in "]" and contains " [": "Maker Plug [Bridge]"
    // gives head "Maker Plug" and class "Bridge", taken from bracket + 2 with length 19 - 10 - 3 =
    // 6.
    const std::size_t bracket = product.find(" [");
    if (bracket != std::string::npos && !product.empty() && product.back() == ']') {
        head = product.substr(0, bracket);
        parts.productClass = product.substr(bracket + 2, product.size() - bracket - 3);
    }
    // The manufacturer is the first word; with no space the whole head becomes the manufacturer
    // and the name stays empty.
    const std::size_t space = head.find(' ');
    parts.manufacturer = head.substr(0, space);
    if (space != std::string::npos)
        parts.name = head.substr(space + 1);
    return parts;
}

LcmpValue text(const std::string& value)
{
    return {Bytes(value.begin(), value.end()), lcmpTypeText, false};
}
LcmpValue binary(Bytes value)
{
    return {std::move(value), lcmpTypeBinary, false};
}
// Status values are four bytes; failure sets the first byte to 1 and is the only helper here that
// sets the third field.
LcmpValue failure()
{
    return {Bytes{0x01, 0x00, 0x00, 0x00}, lcmpTypeStatus, true};
}
LcmpValue success()
{
    return {Bytes{0x00, 0x00, 0x00, 0x00}, lcmpTypeStatus, false};
}

// putLe32 grows the empty vector to exactly four little-endian bytes.
Bytes le32Value(std::uint32_t value)
{
    Bytes bytes;
    putLe32(bytes, 0, value);
    return bytes;
}

// Six bytes per address, in list order; an empty list gives an empty value.
Bytes macList(const std::vector<Mac>& macs)
{
    Bytes bytes;
    for (const auto& mac : macs)
        bytes.insert(bytes.end(), mac.begin(), mac.end());
    return bytes;
}

// Holds references only, so an exchange must not outlive the request and answers passed to
// answerGhn, which builds it for one call.
class GhnExchange {
public:
    GhnExchange(const FrameView& requestFrame, SimAdapter& target, const Segment& network, Answers& answers)
        : request(requestFrame), adapter(target), segment(network), out(answers)
    {}

    void discovery()
    {
        // Discovery is answered only by adapters on the local segment; remote adapters stay
        // silent.
        if (!adapter.isLocal())
            return;
        // Addressed back to the requester; 46 goes into the type field, within the 1535 limit that
        // isDiscoveryRequest reads as a length.
        Bytes frame = ethernetFrame(request.source(), adapter.mac(), 46);
        putBytes(frame, 14, discoveryHead, sizeof discoveryHead);
        put8(frame, 20, 0x0C);
        // The request carries 0x01 in this byte and the answer carries 0x02.
        put8(frame, 21, 0x02);
        // Padded to 60 bytes, the shortest Ethernet frame without its checksum.
        frame.resize(60, 0);
        out.push_back(Answer{std::move(frame), false});
    }

    void lcmp()
    {
        LcmpRequest parsed;
        // A frame that is not LCMP is ignored; one with the wrong password only raises the refusal
        // counter and gets no answer.
        switch (parseLcmpRequest(request, adapter.spec().lcmpPassword, parsed)) {
        case LcmpParseResult::NotLcmp:
            return;
        case LcmpParseResult::Refused:
            ++adapter.counters.lcmpRefused;
            return;
        case LcmpParseResult::Ok:
            break;
        }
        const bool read = parsed.messageId == lcmpReadRequest;
        // Each parameter's value is replaced in place, so the confirmation returns the names in
        // request order, each with its read or write result.
        for (auto& parameter : parsed.parameters)
            parameter.value = read ? readValue(parameter.name) : write(parameter);
        // The confirmation is built with the same password the request was checked against.
        Bytes frame = buildLcmpConfirmation(request.source(), adapter.mac(), read ? lcmpReadConfirm : lcmpWriteConfirm,
                                            parsed.parameters, adapter.spec().lcmpPassword);
        if (frame.size() < 60)
            frame.resize(60, 0);
        out.push_back(Answer{std::move(frame), false});
    }

private:
    LcmpValue readValue(const std::string& name) const
    {
        const auto& spec = adapter.spec();
        const ProductParts product = splitProduct(spec.product);
        if (name == "SYSTEM.PRODUCTION.PRODUCT_CLASS")
            return text(product.productClass);
        if (name == "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER")
            return text(product.manufacturer);
        if (name == "SYSTEM.PRODUCTION.DEVICE_NAME")
            return text(product.name);
        if (name == "SYSTEM.GENERAL.FW_VERSION")
            return text(spec.firmware);
        if (name == "NODE.GENERAL.DEVICE_NAME")
            return text(adapter.deviceName());
        // These three names give lists over the same stations in the same order.
        if (name == "DIDMNG.GENERAL.MACS" || name == "DIDMNG.GENERAL.TX_BPS" || name == "DIDMNG.GENERAL.RX_BPS") {
            return rateList(name);
        }
        if (name == "TCPIP.IPV4.IP_ADDRESS") {
            // An adapter with no IPv4 address answers this name with the failure status.
            return spec.ipv4 ? binary(Bytes(spec.ipv4->begin(), spec.ipv4->end())) : failure();
        }
        if (name == "BFT.GENERAL.LOCAL_MACS")
            return binary(macList(spec.bridged));
        if (name == "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR") {
            // The coordinator is looked up on every read, so a change of domain master shows in
            // the next answer.
            const Mac master = segment.coordinatorOf(adapter).mac();
            return binary(Bytes(master.begin(), master.end()));
        }
        // The feature bits go out as a four-byte little-endian value tagged as status, not as
        // binary.
        if (name == "NELVIK.GENERAL.FEATURES")
            return {le32Value(spec.features), lcmpTypeStatus, false};
        if (name == "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE") {
            return {Bytes{static_cast<std::uint8_t>(adapter.identifyActive ? 1 : 0)}, lcmpTypeByte, false};
        }
        // Any name not listed gets the failure status, so the answer still holds one value per
        // parameter.
        return failure();
    }

    // The domain's station list as the adapter itself reports it: itself first (with zero
    // rates), then every reachable member.
    LcmpValue rateList(const std::string& name) const
    {
        Bytes value;
        // The adapter itself comes first, so with two peers MACS holds 18 bytes and each rate list
        // holds 12.
        std::vector<const SimAdapter*> stations{&adapter};
        for (const auto* station : segment.stationsSeenBy(adapter))
            stations.push_back(station);
        for (const auto* station : stations) {
            if (name == "DIDMNG.GENERAL.MACS") {
                value.insert(value.end(), station->mac().begin(), station->mac().end());
                continue;
            }
            // The adapter's own entry takes zero rates from a default LinkRate instead of a rate
            // lookup against itself.
            const LinkRate rate = station == &adapter ? LinkRate{} : segment.rate(adapter, *station);
            const double mbps = name == "DIDMNG.GENERAL.TX_BPS" ? rate.txMbps : rate.rxMbps;
            // Appending at value.size() lays the figures down as consecutive four-byte
            // little-endian words.
            putLe32(value, value.size(), ghnRateFigure(mbps));
        }
        return binary(std::move(value));
    }

    LcmpValue write(const LcmpParameter& parameter)
    {
        const Bytes& value = parameter.value.value;
        // A name is stored only when it arrives typed as text; other types fall through to
        // failure.
        if (parameter.name == "NODE.GENERAL.DEVICE_NAME" && parameter.value.type == lcmpTypeText) {
            // The adapter keeps its name in flash: every stored name counts as a commit.
            adapter.setDeviceName(std::string(value.begin(), value.end()));
            ++adapter.counters.commits;
            return success();
        }
        // Identify and pairing accept exactly one value byte; any nonzero byte turns identify on.
        if (parameter.name == "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE" && value.size() == 1) {
            adapter.identifyActive = value[0] != 0;
            ++adapter.counters.identifyWrites;
            return success();
        }
        // Starting pairing only raises the counter; no other adapter state changes here.
        if (parameter.name == "PAIRING.GENERAL.PROCESS_START" && value.size() == 1) {
            ++adapter.counters.pairingStarted;
            return success();
        }
        return failure();
    }

    const FrameView& request;
    SimAdapter& adapter;
    const Segment& segment;
    Answers& out;
};

// The type field is read as an 802.3 length: it must be at most 1535, length plus 14 must not
// exceed the frame, and the frame must reach byte 21 so the two bytes after the head exist.
bool isDiscoveryRequest(const FrameView& request)
{
    const std::uint16_t length = request.etherType();
    if (length > 1535 || length + 14u > request.size() || request.size() <= 21)
        return false;
    for (std::size_t i = 0; i < sizeof discoveryHead; ++i) {
        if (request.u8(14 + i) != discoveryHead[i])
            return false;
    }
    return request.u8(20) == 0x0C && request.u8(21) == 0x01;
}

} // namespace

// Both tests run on every frame, each on its own; a frame that matches neither gets no answer.
void answerGhn(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    GhnExchange exchange(request, adapter, segment, out);
    if (isDiscoveryRequest(request))
        exchange.discovery();
    if (request.etherType() == etherTypeLcmp)
        exchange.lcmp();
}

} // namespace plcsim
